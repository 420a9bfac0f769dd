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
#include <vector>

#include "console/model/ModemConsole.h"
#include "console/model/forms/AdminPasswordForm.h"
#include "console/model/forms/GroupObjConfigForm.h"
#include "console/model/forms/NewGroupForm.h"
#include "console/model/forms/OptionsTree.h"
#include "console/model/forms/ServerParamsForm.h"
#include "console/model/forms/UserPasswordForm.h"
#include "console/qt/dialogs/ObjectParamsDialog.h"
#include "console/qt/dialogs/PortPickerDialogs.h"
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

    // The server parameters ("Параметры сервера") and the group configuration ("Групповое
    // конфигурирование объектов"): the form as the operator applied it, nothing when cancelled.
    // The server parameters' refusals are shown in boxes.
    std::optional<TServerParamsForm> EditServerParams(const TServerParamsForm& form,
                                                      const std::vector<TOptionsEntry>& pages,
                                                      TMessageBoxes& boxes);
    std::optional<TGroupObjConfigForm> EditGroupObjConfig(const TGroupObjConfigForm& form);
    // The free-port list the server parameters' "+" buttons open: the port chosen, nothing when
    // cancelled. Without one the buttons choose nothing.
    using TFreePortPicker = std::function<std::optional<uint16_t>()>;
    void SetFreePortPicker(TFreePortPicker picker) { FFreePortPicker = std::move(picker); }
    // Tests: the next such dialog is not shown but answered from the form it opens with.
    template <class TForm>
    using TNextForm = std::function<std::optional<TForm>(const TForm&)>;
    void SetNextServerParams(TNextForm<TServerParamsForm> next) {
        FNextServerParams = std::move(next);
    }
    void SetNextGroupObjConfig(TNextForm<TGroupObjConfigForm> next) {
        FNextGroupObjConfig = std::move(next);
    }
    // The search and the modem tabs' dialogs. The color dialog, opened on a color; none when
    // cancelled. "Параметры связи" on a modem's values; none when closed without "Применить".
    std::optional<TColor> AskColor(TColor current);
    std::optional<TModemDialog> EditModem(const TModemDialog& form);
    // Tests: the next dialog is not shown but answered with this (none: cancelled).
    void SetNextColor(std::optional<TColor> color) { FNextColor = color; }
    void SetNextModemDialog(std::optional<TModemDialog> form) {
        FNextModemDialog = std::move(form);
    }

  private:
    QWidget* FParent;
    std::optional<QString> FNextFileName;
    TFreePortPicker FFreePortPicker;
    TNextForm<TServerParamsForm> FNextServerParams;
    TNextForm<TGroupObjConfigForm> FNextGroupObjConfig;
    std::optional<std::optional<TColor>> FNextColor;
    std::optional<std::optional<TModemDialog>> FNextModemDialog;

    // The object parameters dialog, the comment dialog, the free-port list and the choice of
    // port.
  public:
    // The object parameters on a form; whether "Применить" had the hooks take it over.
    bool EditObjectParams(const TObjectParamsForm& form, const TObjectParamsHooks& hooks);
    // The comment lines as the comment dialog closed with them.
    std::vector<std::string> EditComment(const std::vector<std::string>& lines);
    // The port chosen in the free-port list; none when it closed without a choice.
    std::optional<uint16_t> PickFreePort(const TPortListForm& form);
    // The first port chosen, port proposed; none when cancelled.
    std::optional<uint16_t> ChoosePort(uint16_t port, uint16_t beginWithUnknown,
                                       const TChoicePortDialog::TPickPort& pickPort);

    // Tests: the next of these dialogs is not shown but answered: the object parameters with
    // this form, "Применить" pressed on it (none: "Отмена"); the comment with these lines; the
    // free-port list and the choice of port with this port (none: cancelled).
    void SetNextObjectParams(std::optional<TObjectParamsForm> form) {
        FNextObjectParams = std::move(form);
    }
    void SetNextComment(std::vector<std::string> lines) { FNextComment = std::move(lines); }
    void SetNextFreePort(std::optional<uint16_t> port) { FNextFreePort = port; }
    void SetNextChosenPort(std::optional<uint16_t> port) { FNextChosenPort = port; }

  private:
    std::optional<std::optional<TObjectParamsForm>> FNextObjectParams;
    std::optional<std::vector<std::string>> FNextComment;
    std::optional<std::optional<uint16_t>> FNextFreePort;
    std::optional<std::optional<uint16_t>> FNextChosenPort;
    // The new-group dialog, its errors shown through boxes. The dialogs a new object and
    // consecutive ports open are the object parameters and the choice of port above; the colour
    // of highlighted objects is AskColor's.
  public:
    std::optional<std::string> AskNewGroup(const TNewGroupForm& form, TMessageBoxes& boxes);
    // Tests: the next new-group dialog is not shown but closes with this (nothing: cancelled).
    void SetNextNewGroup(std::optional<std::string> text) { FNextNewGroup = std::move(text); }

  private:
    std::optional<std::optional<std::string>> FNextNewGroup;

    // The administrator password and the user password dialogs.
  public:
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
    std::function<bool(TAdminPasswordForm&)> FNextAdminPassword;
    std::function<bool(TUserPasswordForm&)> FNextUserPassword;
};

}  // namespace identsrv
