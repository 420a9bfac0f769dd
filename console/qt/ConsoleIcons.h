// The pictures of the console's image indices: connection states of object rows, row kinds,
// port activity, log line kinds and tree nodes. Standard pictures come from the desktop's theme
// where one fits; the state marks are drawn here so that every index looks distinct.
#pragma once

#include <QIcon>

namespace identsrv {

class TConsoleIcons {
  public:
    // An object row's connection state (0 to 4, 9 to 11); an empty icon for any other index.
    static QIcon Connection(int index);
    // A row kind of the object table (5 group, 7 parent group).
    static QIcon RowKind(int kind);
    // Port activity in the port columns: 5 bytes sent, 6 bytes received.
    static QIcon Activity(int index);
    // A log line's kind: 5 sent, 6 received, 7 information, 8 error.
    static QIcon LogLine(int index);
    // A tree node's state image: 11 top node, 5 closed group, 12 open group.
    static QIcon TreeNode(int index);
    // The program's own icon, for the window and the tray.
    static QIcon Program();
    // The modem list: 9 a modem that calls objects, 2 any other.
    static QIcon Modem(int index);
};

}  // namespace identsrv
