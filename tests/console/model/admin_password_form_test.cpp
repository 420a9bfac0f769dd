// The administrator password dialog's rules without its widgets: the level each page leaves, the
// two result texts, remembering and "...", a filled-in password that is never shown, and changing
// the password with its limits and messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/model/forms/AdminPasswordForm.h"
#include "project/PasswordStore.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"
#include "tests/support/RecordingLogBox.h"

namespace identsrv {
namespace {

using TPage = TAdminPasswordForm::TPage;

// Each test gets a new fixture, so a level, mark or password set in one test does not reach the
// next. The helpers drive the form by the same calls as the pages: Start, the edits, then Next.
class AdminPasswordFormTest : public ::testing::Test {
  protected:
    // Page 0 with the password typed, then "Далее".
    void Login(const std::string& password, bool remember = false) {
        // Start has to come before the edits: it empties the password and takes Remember from the
        // project's DefaultPassFlag, so anything set earlier would be lost.
        Form.Start();
        Form.Enter().Password.Edit(password);
        Form.Enter().Remember = remember;
        EXPECT_FALSE(Form.Next()) << "page 0 goes on to page 1";
    }
    // Page 2 after the right password, the two edits typed.
    void ChangePage(const std::string& old, const std::string& now) {
        // The login needs the project to have its built-in password still. After a successful
        // change in the same test this helper would stop on page 1.
        Login(kBuiltInAdminPassword);
        Form.AskChange();
        // ASSERT_EQ returns from this helper alone; the calling test goes on after a failure here.
        ASSERT_EQ(Form.Page(), TPage::Change);
        Form.Change().Old.Edit(old);
        Form.Change().New.Edit(now);
    }

    const std::shared_ptr<test::TRecordingLogBox> Box = std::make_shared<test::TRecordingLogBox>();
    // Members are built in the order of declaration: the recording box exists before it is
    // installed, and Project before the Form that works on it.
    TLogBoxInstallation BoxInstallation{Box};
    TCSRProjectFile Project;
    TAdminPasswordForm Form{Project};
};

TEST_F(AdminPasswordFormTest, ShowingTheDialogClearsTheLevelAndPageZeroStartsAsTheProjectSays) {
    // The level, the flag, the typed text and ShowPassword are first set to something other than
    // what Start must leave, except that Remember has to follow the flag.
    ASSERT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    Project.DefaultPassFlag = true;
    Form.Enter().Password.Edit("typed before");
    Form.Enter().ShowPassword = true;
    Form.Start();
    EXPECT_FALSE(Project.AdminLevel()) << "cancelling now leaves no level";
    EXPECT_EQ(Form.Page(), TPage::Enter);
    EXPECT_EQ(Form.Enter().Password.Text, "");
    EXPECT_TRUE(Form.Enter().Remember);
    EXPECT_FALSE(Form.Enter().ShowPassword);
    const TAdminPasswordForm::TButtons buttons = Form.Buttons();
    EXPECT_FALSE(buttons.Back);
    EXPECT_TRUE(buttons.Next);
    EXPECT_TRUE(buttons.Cancel);
}

TEST_F(AdminPasswordFormTest, PageOneSaysWhetherThePasswordIsRightAndOnlyTheRightOneGoesOn) {
    struct TCase {
        std::string Password;
        bool Right;
        const char* Text;
    };
    // The empty password gets the same answer as any wrong one, with no message of its own.
    const TCase cases[] = {
        {kBuiltInAdminPassword, true, TAdminPasswordForm::kRightText},
        {"739252", false, TAdminPasswordForm::kWrongText},
        {"", false, TAdminPasswordForm::kWrongText},
        {" 739251", false, TAdminPasswordForm::kWrongText},
    };
    for (const TCase& c : cases) {
        // Login begins with Start, which drops the level and returns to page 0, so the change page
        // reached by the right password in the first case does not affect the next ones.
        Login(c.Password);
        EXPECT_EQ(Form.Page(), TPage::Message) << c.Password;
        EXPECT_EQ(Project.AdminLevel(), c.Right) << c.Password;
        EXPECT_EQ(Form.Message().Text, c.Text) << c.Password;
        EXPECT_EQ(Form.Message().Right, c.Right) << c.Password << ": blue and \"Изменить\"";
        EXPECT_TRUE(Form.Buttons().Back) << c.Password;
        EXPECT_EQ(Form.Buttons().Next, c.Right) << c.Password;
        // Next returns true when the dialog may close. It leaves the form on page 1, which is why
        // AskChange can still be tried afterwards.
        EXPECT_EQ(Form.Next(), c.Right) << c.Password << ": \"Далее\" closes with OK";
        Form.AskChange();
        EXPECT_EQ(Form.Page() == TPage::Change, c.Right) << c.Password;
    }
    Login(kBuiltInAdminPassword);
    Form.Back();
    EXPECT_EQ(Form.Page(), TPage::Enter);
    EXPECT_FALSE(Project.AdminLevel()) << "page 0 again clears the level";
}

TEST_F(AdminPasswordFormTest,
       ARightPasswordIsRememberedOrTheDefaultOneAndAChangedFlagMarksTheProject) {
    struct TCase {
        const char* What;
        bool FlagBefore;
        bool Remember;
        std::string Password;
        std::string Remembered;
        bool Changed;
    };
    // A password other than the built-in one is needed here, or "remembered" and "reset to the
    // default" would leave the same text.
    const std::string other = "секрет1";
    // The mark follows a change of the flag, not of the text. In "remembered again" the stored
    // text goes from "before" to the password, but the flag stays true and the project stays
    // unchanged.
    const TCase cases[] = {
        {"remembered now", false, true, other, other, true},
        {"remembered again", true, true, other, other, false},
        {"forgotten now", true, false, other, kBuiltInAdminPassword, true},
        {"not remembered", false, false, other, kBuiltInAdminPassword, false},
    };
    Project.SetAdminPass(other);
    for (const TCase& c : cases) {
        Project.DefaultPassFlag = c.FlagBefore;
        Project.SetDefaultPass("before");
        // Cleared last, so that the preparation above cannot count as the change made by the
        // login.
        Project.SetChangeData(false);
        Login(c.Password, c.Remember);
        EXPECT_EQ(Project.DefaultPass(), c.Remembered) << c.What;
        EXPECT_EQ(Project.DefaultPassFlag, c.Remember) << c.What;
        EXPECT_EQ(Project.ChangeData(), c.Changed) << c.What;
    }
    // A wrong password is not remembered.
    Project.SetDefaultPass("before");
    Login("wrong!", true);
    EXPECT_EQ(Project.DefaultPass(), "before");
}

TEST_F(AdminPasswordFormTest, TheDotsFillTheRememberedOrTheDefaultPasswordWhichIsNeverShown) {
    struct TCase {
        bool Remember;
        std::string Remembered;
        std::string Filled;
    };
    // With Remember on but nothing remembered, the built-in password is filled in; with Remember
    // off, the remembered one is ignored.
    const TCase cases[] = {
        {true, "запомнен", "запомнен"},
        {true, "", kBuiltInAdminPassword},
        {false, "запомнен", kBuiltInAdminPassword},
    };
    for (const TCase& c : cases) {
        Project.SetDefaultPass(c.Remembered);
        Form.Start();
        Form.Enter().Remember = c.Remember;
        // Switched on beforehand, so the check below shows that FillDefault switches it off.
        Form.Enter().ShowPassword = true;
        Form.FillDefault();
        EXPECT_EQ(Form.Enter().Password.Text, c.Filled) << c.Remembered << c.Remember;
        EXPECT_FALSE(Form.Enter().ShowPassword);
        EXPECT_FALSE(Form.Enter().Password.MayShow()) << "a filled-in password stays masked";
    }
    // Typing on does not unmask it; emptying the edit does, for what is typed then.
    Form.Enter().Password.Edit(Form.Enter().Password.Text + "x");
    EXPECT_FALSE(Form.Enter().Password.MayShow());
    // The mask belongs to the text that was filled in: adding "x" keeps it, and it goes when no
    // character of that text is left.
    Form.Enter().Password.Edit("");
    EXPECT_TRUE(Form.Enter().Password.MayShow());
    Form.Enter().Password.Edit("typed");
    EXPECT_TRUE(Form.Enter().Password.MayShow());
    // The remembered password logs in and is remembered with it.
    Project.SetDefaultPass(kBuiltInAdminPassword);
    Form.Start();
    Form.Enter().Remember = true;
    Form.FillDefault();
    EXPECT_FALSE(Form.Next());
    EXPECT_TRUE(Project.AdminLevel());
}

TEST_F(AdminPasswordFormTest, TheNewPasswordNeedsSixCharactersTheLevelAndTheRightOldOne) {
    struct TCase {
        std::string Old;
        std::string New;
        bool Allowed;
    };
    // Both edits need six characters: five in either one refuse the change. "пароль" has exactly
    // six letters and is enough.
    const TCase cases[] = {
        {kBuiltInAdminPassword, "12345", false},
        {kBuiltInAdminPassword, "пароль", true},
        {"12345", "123456", false},
        {"123456", "123456", true},
        {"", "", false},
    };
    for (const TCase& c : cases) {
        ChangePage(c.Old, c.New);
        EXPECT_EQ(Form.ChangeAllowed(), c.Allowed) << c.Old << " " << c.New;
        EXPECT_FALSE(Form.Buttons().Cancel) << "page 2 cannot be cancelled";
    }
    // Refused as not allowed, the password stays.
    ChangePage(kBuiltInAdminPassword, "12345");
    // ChangePassword holds to the same rule as ChangeAllowed by itself, so calling it with five
    // characters gives an empty message and stores nothing.
    EXPECT_EQ(Form.ChangePassword().Text, "");
    EXPECT_TRUE(VerifyAdminPassword(Project.AdminPass(), kBuiltInAdminPassword));

    ChangePage("7392510", "новый пароль");
    // Cleared after ChangePage, so that a mark left by the login is not taken for one made by the
    // refused change.
    Project.SetChangeData(false);
    const TAdminPasswordForm::TMessage wrong = Form.ChangePassword();
    EXPECT_EQ(wrong.Text, TAdminPasswordForm::kWrongOldText);
    EXPECT_TRUE(wrong.Error);
    EXPECT_FALSE(Project.ChangeData());
    EXPECT_EQ(Form.Page(), TPage::Change) << "the page stays";

    // Just the old password is typed again. The new one is still in its edit from ChangePage,
    // since a wrong old password leaves the page as it was.
    Form.Change().Old.Edit(kBuiltInAdminPassword);
    const TAdminPasswordForm::TMessage changed = Form.ChangePassword();
    EXPECT_EQ(changed.Text, TAdminPasswordForm::kChangedText);
    EXPECT_FALSE(changed.Error);
    EXPECT_TRUE(Project.ChangeData());
    EXPECT_EQ(Form.Page(), TPage::Change);
    EXPECT_TRUE(IsAdminPasswordHash(Project.AdminPass()));
    // A piece of the typed password must not be found in the stored value, which holds a hash.
    EXPECT_EQ(Project.AdminPass().find("новый"), std::string::npos);
    EXPECT_TRUE(Form.Next()) << "\"Далее\" closes with OK";
    // The level is checked before the two SetAdminLevel calls below, because those calls set or
    // drop it themselves.
    EXPECT_TRUE(Project.AdminLevel());
    EXPECT_FALSE(Project.SetAdminLevel(kBuiltInAdminPassword));
    EXPECT_TRUE(Project.SetAdminLevel("новый пароль"));
}

TEST_F(AdminPasswordFormTest, ANewPasswordShapedLikeAStoredHashIsAPasswordStill) {
    // This text is what would be stored for "other". Were it stored without hashing, "other" would
    // open the project and the typed text would not.
    const std::string shaped = HashAdminPassword("other");
    ChangePage(kBuiltInAdminPassword, shaped);
    ASSERT_EQ(Form.ChangePassword().Text, TAdminPasswordForm::kChangedText);
    EXPECT_FALSE(Project.SetAdminLevel("other"));
    EXPECT_TRUE(Project.SetAdminLevel(shaped));
}

TEST_F(AdminPasswordFormTest, IgnoringTheDefaultPasswordGivesTheLevelUntilThePasswordIsChanged) {
    // With this flag AdminLevel is true although no password was given, and Start has no effect on
    // it.
    Project.IgnoreDefaultPass = true;
    EXPECT_TRUE(Project.AdminLevel()) << "from start-up, without a password";
    Form.Start();
    EXPECT_TRUE(Project.AdminLevel()) << "page 0 cannot clear it";
    ChangePage(kBuiltInAdminPassword, "другой1");
    ASSERT_EQ(Form.ChangePassword().Text, TAdminPasswordForm::kChangedText);
    // After the change the flag no longer gives the level, so leaving the change page drops it,
    // and the new password has to be typed to get it back.
    Form.Back();
    EXPECT_FALSE(Project.AdminLevel()) << "the password must be entered now";
    Form.Enter().Password.Edit("другой1");
    Form.Next();
    EXPECT_TRUE(Project.AdminLevel());
}

}  // namespace
}  // namespace identsrv
