// Qt's own texts (the buttons of message boxes, the file dialogs) in Russian, as the operator
// reads the rest of the console.
#pragma once

class QCoreApplication;

namespace identsrv {

// Makes Russian the default locale and loads Qt's Russian translation into the application;
// false when it is not installed, the texts then stay English.
bool LoadQtTranslation(QCoreApplication& application);

}  // namespace identsrv
