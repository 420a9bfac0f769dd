// What the operator does to the views of the console: the view filter, selecting an object
// from anywhere, the monitored object and its label, the events of the group tree, the object
// table, the log lists and the status bar. Changes of the table go to the monitor ring as typed
// log box entries, which it applies in order with the others. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "console/model/ConsoleModel.h"
#include "registry/Registry.h"
#include "server/ServerOperations.h"

namespace identsrv {

class TTreeNodeData;
class TModemConsole;

// What the up row "[..]" stands for in a command on the selected objects.
enum class TParentRow : uint8_t {
    Ignored,
    SelectedGroup,  // the objects of the group selected in the tree
    ParentGroup,    // the objects of the parent group it leads to
};

// The right edges of the status bar's first four panels, which choose view filters.
using TStatusPanelEdges = std::array<int, 4>;

// What a table row's activation asks the console to do next.
enum class TRowActivation : uint8_t {
    None,
    OpenObjectParameters,  // the parameters of the selected objects
};

// No object is monitored any more (a project is opened or created): the monitored-object label
// and the frame monitor's header go blank.
void ForgetMonitoredObject(TConsoleModel& model);

class TConsoleViews {
  public:
    explicit TConsoleViews(TConsoleModel& model);
    // The modem list whose chosen modem works for the monitored object.
    void SetModemConsole(TModemConsole* modems) { FModems = modems; }
    TModemConsole* ModemConsole() const { return FModems; }

    // Asks for another view filter; the ring applies it.
    static void SetViewStyle(TXViewStyle style);
    // Asks the ring to select the object's group, show the tree view and select its row.
    static void SelectObject(const std::shared_ptr<TTreeNodeData>& object);
    // Asks the ring to rebuild the object table.
    static void RequestRefresh();

    // The window shows (again): the rows take what changed while it was hidden, when their
    // texts and images were not written.
    void WindowShown();

    // The selected table row's object becomes the monitored object, shown in blue in the label
    // for 600 ms.
    void ChooseMonitoredObject();
    // Selects the first object named in the monitored-object label.
    void LabelDoubleClicked();
    // "Найти объект": selects the object the row was about: the object itself, a connection's or
    // a modem's object.
    void FindAtLog(const TLogList& list, size_t row);
    // The panel under x (pixels from the window's left edge) chooses a view filter: the first
    // four panels, by the widths of the model's panels or by their right edges on the screen.
    void StatusBarDoubleClicked(int x);
    void StatusBarDoubleClicked(int x, const TStatusPanelEdges& rightEdges);

    // The group tree.
    void TreeClicked();
    void TreeDoubleClicked();
    void TreeEnter();

    // "Выделить все отображаемые объекты": every object row is selected; other rows keep their
    // selection.
    void SelectAllObjects();
    // "Выделить отображаемые объекты выбранной группы": every row showing an object of the
    // focused group is selected; nothing happens without such a group.
    void SelectObjectsOfGroup();
    // The group the focused control points at: with the table focused, the group of the first
    // selected row (a group row's own, an object row's object's); with the tree focused, the
    // selected node's group. Null when there is none.
    std::shared_ptr<TTreeNodeDataList> FocusedGroup() const;

    // The objects a server command acts on, by the control that had the focus: with the table,
    // every selected row (a group row gives its group's objects, the up row what parentRow
    // says); with the tree, the selected node's objects.
    TSelectedObjects SelectedObjects(TParentRow parentRow, TFocusedControl focus) const;

    // The object table.
    void TableRowSelected(size_t row);
    TRowActivation TableRowActivated(size_t row);
    void TableMouseDown(size_t row, bool rightButton);

  private:
    TConsoleModel& FModel;
    TModemConsole* FModems = nullptr;
};

}  // namespace identsrv
