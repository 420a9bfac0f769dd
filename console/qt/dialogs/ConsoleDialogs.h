// The console's dialogs in one place: the window asks here and never opens a dialog itself, so a
// test can set the next result instead of a person filling the dialog in. Today the file
// dialogs; each form dialog of the console opens here too, taking its form and giving it back.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "console/model/forms/AdminPasswordForm.h"
#include "console/model/forms/NewGroupForm.h"
#include "console/model/forms/UserPasswordForm.h"
#include "platform/TextForms.h"

class QWidget;

namespace identsrv {

class TMessageBoxes;
class TTreeNodeData;

class TConsoleDialogs {
  public:
    explicit TConsoleDialogs(QWidget* parent = nullptr) : FParent(parent) {}
    void SetParent(QWidget* parent) { FParent = parent; }

    // The name of a project file to open or to save as; empty when the operator cancelled.
    QString AskOpenFile(const QString& current);
    QString AskSaveFile(const QString& current);
    // A text file of device commands to send, proposing the name chosen the last time.
    QString AskCommandFile(const QString& proposed);

    // Tests: the next file dialog is not shown but answered with this name (empty: cancelled).
    void SetNextFileName(const QString& name) { FNextFileName = name; }

    // The administrator password and the user password dialogs.
    // "Пароль администратора" on a started form; true when it closed with OK.
    bool AskAdminPassword(TAdminPasswordForm& form, TMessageBoxes& boxes);
    // "Пароль пользователя": the text "Применить" accepted, nothing when cancelled.
    std::optional<std::string> AskUserPassword(TUserPasswordForm& form);
    // Tests: the next password dialog is not shown; this acts on its form instead and answers
    // whether the dialog closed with OK.
    void SetNextAdminPassword(std::function<bool(TAdminPasswordForm&)> act) {
        FNextAdminPassword = std::move(act);
    }
    void SetNextUserPassword(std::function<bool(TUserPasswordForm&)> act) {
        FNextUserPassword = std::move(act);
    }

  private:
    QWidget* FParent;
    std::optional<QString> FNextFileName;
    std::function<bool(TAdminPasswordForm&)> FNextAdminPassword;
    std::function<bool(TUserPasswordForm&)> FNextUserPassword;

    // The object editing dialogs: the new-group dialog (its errors shown through boxes), the
    // colour of highlighted objects, and the dialogs a new object and consecutive ports open:
    // the parameters of the new object (until they are built here: its fields as created,
    // accepted) and the first port.
  public:
    std::optional<std::string> AskNewGroup(const TNewGroupForm& form, TMessageBoxes& boxes);
    std::optional<TColor> AskColour(TColor proposed);
    bool AskNewObjectParameters(const std::shared_ptr<TTreeNodeData>& object,
                                const std::string& name);
    std::optional<uint16_t> AskFirstPort(uint16_t proposed);
    // Tests: the next of these dialogs is not shown but closes with this (nothing: cancelled).
    void SetNextNewGroup(std::optional<std::string> text) { FNextNewGroup = std::move(text); }
    void SetNextColour(std::optional<TColor> colour) { FNextColour = colour; }
    void SetNextNewObject(bool accepted) { FNextNewObject = accepted; }
    void SetNextFirstPort(std::optional<uint16_t> port) { FNextFirstPort = port; }

  private:
    std::optional<std::optional<std::string>> FNextNewGroup;
    std::optional<std::optional<TColor>> FNextColour;
    std::optional<bool> FNextNewObject;
    std::optional<std::optional<uint16_t>> FNextFirstPort;
};

}  // namespace identsrv
