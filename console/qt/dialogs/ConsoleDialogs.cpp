/*
 * Answers each request for a dialog either from a result set in advance or by running a modal
 * dialog on the stack and turning its outcome into a value. A prepared result serves one call and
 * is then gone. Where a slot is an optional within an optional, the outer one tells whether an
 * answer is waiting and the inner one whether that answer is a cancel. The three file prompts
 * share one slot, so whichever is asked first takes the name.
 */
#include "console/qt/dialogs/ConsoleDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <utility>

#include "console/qt/Colours.h"
#include "console/qt/dialogs/AdminPasswordDialog.h"
#include "console/qt/dialogs/CommentsDialog.h"
#include "console/qt/dialogs/GroupObjConfigDialog.h"
#include "console/qt/dialogs/ModemDialog.h"
#include "console/qt/dialogs/NewGroupDialog.h"
#include "console/qt/dialogs/ServerParamsDialog.h"
#include "console/qt/dialogs/UserPasswordDialog.h"

namespace identsrv {

namespace {

constexpr const char* kFileTypes = "Файлы конфигурирования (*.csr)";

}  // namespace

QString TConsoleDialogs::AskOpenFile(const QString& current) {
    // The exchange takes the name and empties the slot in one step, so the next call opens a real
    // dialog.
    if (FNextFileName) return *std::exchange(FNextFileName, std::nullopt);
    return QFileDialog::getOpenFileName(FParent, QString::fromUtf8("Открыть проект"), current,
                                        QString::fromUtf8(kFileTypes));
}

QString TConsoleDialogs::AskSaveFile(const QString& current) {
    // A prepared name is returned as it stands, without the ending added below.
    if (FNextFileName) return *std::exchange(FNextFileName, std::nullopt);
    QString name = QFileDialog::getSaveFileName(FParent, QString::fromUtf8("Сохранить проект"),
                                                current, QString::fromUtf8(kFileTypes));
    // "site" becomes "site.csr", "SITE.CSR" stays, and "site.txt" becomes "site.txt.csr". An empty
    // name must stay empty, since it means the operator cancelled.
    if (!name.isEmpty() && !name.endsWith(".csr", Qt::CaseInsensitive)) name += ".csr";
    return name;
}

QString TConsoleDialogs::AskCommandFile(const QString& proposed) {
    if (FNextFileName) return *std::exchange(FNextFileName, std::nullopt);
    return QFileDialog::getOpenFileName(FParent, QString::fromUtf8("Передать команды из файла"),
                                        proposed, QString::fromUtf8("Текстовый файл (*.txt)"));
}

// The server parameters and the group configuration.

std::optional<TServerParamsForm> TConsoleDialogs::EditServerParams(
    const TServerParamsForm& form, const std::vector<TOptionsEntry>& pages, TMessageBoxes& boxes) {
    // The function is moved out of its slot before it runs, so the slot is already empty during
    // the call. It gets the opening form and may return nothing for a cancel; pages and boxes are
    // not used on this path.
    if (FNextServerParams) return std::exchange(FNextServerParams, {})(form);
    TServerParamsDialog dialog(form, pages, boxes, FFreePortPicker, FParent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Result();
}

std::optional<TGroupObjConfigForm> TConsoleDialogs::EditGroupObjConfig(
    const TGroupObjConfigForm& form) {
    if (FNextGroupObjConfig) return std::exchange(FNextGroupObjConfig, {})(form);
    TGroupObjConfigDialog dialog(form, FParent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Form();
}

std::optional<TColor> TConsoleDialogs::AskColor(TColor current) {
    if (FNextColor) return *std::exchange(FNextColor, std::nullopt);
    // A system colour is not converted; the dialog starts from white instead.
    const QColor initial = IsSystemColor(current) ? QColor(Qt::white) : QColorOf(current);
    const QColor chosen = QColorDialog::getColor(initial, FParent, QString::fromUtf8("Цвет"));
    // Qt reports a cancelled colour dialog by an invalid colour.
    if (!chosen.isValid()) return std::nullopt;
    return TColorOf(chosen);
}

std::optional<TModemDialog> TConsoleDialogs::EditModem(const TModemDialog& form) {
    if (FNextModemDialog) return *std::exchange(FNextModemDialog, std::nullopt);
    TModemSettingsDialog dialog(form, FParent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Form();
}

bool TConsoleDialogs::EditObjectParams(const TObjectParamsForm& form,
                                       const TObjectParamsHooks& hooks) {
    // A prepared form takes the path of a pressed "Применить": Accept gets it, and an empty
    // refusal means it was taken over. A prepared cancel returns false without calling the hooks.
    if (FNextObjectParams) {
        const std::optional<TObjectParamsForm> next =
            *std::exchange(FNextObjectParams, std::nullopt);
        if (!next) return false;
        const std::string refusal = hooks.Accept(*next);
        // Refused may be left unset, while Accept must be callable, as it is called without a
        // check.
        if (!refusal.empty() && hooks.Refused) hooks.Refused(refusal);
        return refusal.empty();
    }
    TObjectParamsDialog dialog(form, hooks, FParent);
    return dialog.exec() == QDialog::Accepted;
}

std::vector<std::string> TConsoleDialogs::EditComment(const std::vector<std::string>& lines) {
    if (FNextComment) return *std::exchange(FNextComment, std::nullopt);
    TCommentsDialog dialog(lines, FParent);
    // The outcome of exec is ignored on purpose: this dialog has no cancel, so the lines are read
    // however it was closed.
    dialog.exec();
    return dialog.Lines();
}

std::optional<uint16_t> TConsoleDialogs::PickFreePort(const TPortListForm& form) {
    if (FNextFreePort) return *std::exchange(FNextFreePort, std::nullopt);
    TPortListDialog dialog(form, FParent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.SelectedPort();
}

std::optional<uint16_t> TConsoleDialogs::ChoosePort(uint16_t port, uint16_t beginWithUnknown,
                                                    const TChoicePortDialog::TPickPort& pickPort) {
    // A prepared port is returned directly, so neither the proposed port nor pickPort plays a
    // part.
    if (FNextChosenPort) return *std::exchange(FNextChosenPort, std::nullopt);
    TChoicePortDialog dialog(port, beginWithUnknown, pickPort, FParent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.SelectedPort();
}

std::optional<std::string> TConsoleDialogs::AskNewGroup(const TNewGroupForm& form,
                                                        TMessageBoxes& boxes) {
    if (FNextNewGroup) return *std::exchange(FNextNewGroup, std::nullopt);
    TNewGroupDialog dialog(form, boxes, FParent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Only the text leaves the dialog; the caller's form is const and stays as it was.
    return dialog.Form().Text;
}

// The administrator password and the user password dialogs.

bool TConsoleDialogs::AskAdminPassword(TAdminPasswordForm& form, TMessageBoxes& boxes) {
    // Either path works on the caller's own form, so its changes remain there whatever the
    // returned value.
    if (FNextAdminPassword) return std::exchange(FNextAdminPassword, nullptr)(form);
    TAdminPasswordDialog dialog(form, boxes, FParent);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<std::string> TConsoleDialogs::AskUserPassword(TUserPasswordForm& form) {
    if (FNextUserPassword) {
        // False from the prepared action stands for a cancel, and the form is then not validated.
        if (!std::exchange(FNextUserPassword, nullptr)(form)) return std::nullopt;
        // Takes the place of the dialog's accepted text: after a true answer, the form's own
        // validation decides what is returned.
        return form.Validate();
    }
    TUserPasswordDialog dialog(form, FParent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Accepted();
}

}  // namespace identsrv
