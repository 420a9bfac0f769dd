/*
 * Drives a three-page password dialog as a state machine over the project's administrator level.
 * The EnterPage methods set the page and its buttons together, and the public commands test that
 * state before they move on. Typing a password leads to the result page, and only a right result
 * opens the page for changing it.
 */
#include "console/model/forms/AdminPasswordForm.h"

#include "platform/Utf8.h"
#include "project/PasswordStore.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"

namespace identsrv {

TAdminPasswordForm::TAdminPasswordForm(TCSRProjectFile& project) : FProject(project) {}

void TAdminPasswordForm::Start() {
    EnterPage0();
}

void TAdminPasswordForm::EnterPage0() {
    FPage = TPage::Enter;
    FButtons = {false, true, true};
    FEnter.Password.Clear();
    // An empty password serves to drop the level, so going back after a right password gives up
    // the administrator level as well.
    FProject.SetAdminLevel("");
    FEnter.Remember = FProject.DefaultPassFlag;
    FEnter.ShowPassword = false;
    FChange.ShowPassword = false;
}

void TAdminPasswordForm::EnterPage1() {
    FPage = TPage::Message;
    const bool admin = FProject.SetAdminLevel(FEnter.Password.Text);
    // Next is enabled only by a right password; after a wrong one Next() returns false at its
    // first test and the dialog cannot close with OK.
    FButtons = {true, admin, true};
    FMessage.Right = admin;
    if (!admin) {
        FMessage.Text = kWrongText;
        return;
    }
    FMessage.Text = kRightText;
    // The earlier flag is kept for the comparison below, which marks the project changed when
    // remembering was switched on or off.
    const bool flag = FProject.DefaultPassFlag;
    FProject.SetDefaultPass(FEnter.Remember ? FEnter.Password.Text : DefaultAdminPassword());
    FProject.DefaultPassFlag = FEnter.Remember;
    if (FProject.DefaultPassFlag != flag) FProject.SetChangeData(true);
}

void TAdminPasswordForm::EnterPage2() {
    FPage = TPage::Change;
    FChange.Old.Clear();
    FChange.New.Clear();
    // Back and Next stay enabled from the right result, so the dialog can still close with OK
    // without a password change.
    FButtons.Cancel = false;
}

bool TAdminPasswordForm::Next() {
    if (!FButtons.Next) return false;
    if (FPage != TPage::Enter) return true;
    EnterPage1();
    return false;
}

void TAdminPasswordForm::Back() {
    if (FButtons.Back) EnterPage0();
}

void TAdminPasswordForm::AskChange() {
    if (FPage == TPage::Message && FMessage.Right) EnterPage2();
}

void TAdminPasswordForm::FillDefault() {
    const std::string& remembered = FProject.DefaultPass();
    FEnter.Password.Fill(FEnter.Remember && !remembered.empty() ? remembered
                                                                : DefaultAdminPassword());
    FEnter.ShowPassword = false;
}

bool TAdminPasswordForm::ChangeAllowed() const {
    // Lengths count characters, not bytes: six Cyrillic letters take 12 bytes in UTF-8 but count
    // as 6, just enough.
    return FPage == TPage::Change && FProject.AdminLevel() &&
           Utf8Length(FChange.Old.Text) >= kMinLength && Utf8Length(FChange.New.Text) >= kMinLength;
}

TAdminPasswordForm::TMessage TAdminPasswordForm::ChangePassword() {
    if (!ChangeAllowed()) return {};
    // A wrong old password returns before anything is stored, so the project keeps its password
    // and is not marked changed.
    if (!VerifyAdminPassword(FProject.AdminPass(), FChange.Old.Text)) return {kWrongOldText, true};
    // Hashed here, so that a new password that looks like a stored hash is a password still.
    FProject.SetAdminPass(HashAdminPassword(FChange.New.Text));
    FProject.SetChangeData(true);
    return {kChangedText, false};
}

}  // namespace identsrv
