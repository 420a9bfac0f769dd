// The administrator password dialog and the user password dialog alone, driven by the keyboard
// and their buttons: the pages and their texts, the change of the password and its two boxes,
// what Esc does, a filled-in password that stays masked, and an accessible name on every control.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "console/model/ConsoleModel.h"
#include "console/qt/MessageBoxes.h"
#include "console/qt/dialogs/AdminPasswordDialog.h"
#include "console/qt/dialogs/UserPasswordDialog.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"
#include "registry/Registry.h"
#include "tests/support/RecordingLogBox.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// Looks the control up by object name among all descendants of the dialog, so nested pages are
// searched too. A miss is recorded as a failure with the name, but EXPECT_TRUE does not leave the
// function, so the null still goes back to the caller.
template <class T>
T* Control(QWidget& dialog, const char* name) {
    T* found = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// A click on a check box's text, where a person clicks it.
void Click(QCheckBox* box) {
    // The point lies half the box's height from its left and top edges, for example (10, 10) at a
    // height of 20. A layout may stretch a check box far beyond its text, and a click at the
    // default centre would then fall on empty space, which QCheckBox ignores.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

// Every edit and button of the dialog has an accessible name.
void ExpectNamedControls(QWidget& dialog) {
    for (QWidget* control : dialog.findChildren<QWidget*>()) {
        // Labels, frames and other containers are passed over; QAbstractButton takes in push
        // buttons and check boxes alike.
        if (!qobject_cast<QLineEdit*>(control) && !qobject_cast<QAbstractButton*>(control))
            continue;
        // EXPECT rather than ASSERT, so that one run lists every unnamed control and not just the
        // first.
        EXPECT_FALSE(control->accessibleName().isEmpty())
            << control->objectName().toStdString() << " of " << dialog.objectName().toStdString();
    }
}

// A fresh project, form and shown dialog for each test. The tests act on the controls and then
// read the outcome from both the dialog and the project.
class AdminPasswordDialogTest : public ::testing::Test {
  protected:
    AdminPasswordDialogTest() {
        Form.Start();
        Dialog = std::make_unique<TAdminPasswordDialog>(Form, Boxes, nullptr);
        Dialog->show();
        // An ASSERT macro cannot be used in a constructor, because it expands to a return with a
        // value, so a window that does not appear is only recorded here.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Dialog.get()));
        // QApplication::focusWidget() is null while no window of the application is active, and
        // TypeAndEnter and the focus checks depend on it.
        Dialog->activateWindow();
    }

    // The index tells the step: 0 asks for the password, 1 shows the result, 2 changes the
    // password.
    int Page() { return Control<QStackedWidget>(*Dialog, "Pages")->currentIndex(); }
    QLineEdit* Edit(const char* name) { return Control<QLineEdit>(*Dialog, name); }
    QPushButton* Button(const char* name) { return Control<QPushButton>(*Dialog, name); }
    QLabel* Result() { return Control<QLabel>(*Dialog, "ResultLabel"); }
    // Types into the focused control and presses Enter.
    void TypeAndEnter(const QString& text) {
        // Read once, so that Enter goes to the control that took the text even if typing moved the
        // focus.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClicks(focused, text);
        QTest::keyClick(focused, Qt::Key_Return);
    }

    // The order of these members matters: the installation is built from Box and the form from
    // Project, and Dialog comes last so that it is destroyed before the form and message boxes it
    // was given.
    const std::shared_ptr<test::TRecordingLogBox> Box = std::make_shared<test::TRecordingLogBox>();
    TLogBoxInstallation BoxInstallation{Box};
    TCSRProjectFile Project;
    TAdminPasswordForm Form{Project};
    TMessageBoxes Boxes;
    std::unique_ptr<TAdminPasswordDialog> Dialog;
};

TEST_F(AdminPasswordDialogTest, TheRightPasswordAndEnterTwiceGiveTheLevelAndCloseWithOk) {
    EXPECT_EQ(Dialog->windowTitle().toStdString(), "Пароль администратора");
    EXPECT_EQ(QApplication::focusWidget(), Edit("PasswordEdit"));
    EXPECT_EQ(Edit("PasswordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Button("BackButton")->isEnabled());
    TypeAndEnter(kBuiltInAdminPassword);
    EXPECT_EQ(Page(), 1);
    EXPECT_TRUE(Project.AdminLevel());
    EXPECT_EQ(Result()->text().toStdString(), "Пароль администратора верен!");
    EXPECT_EQ(Result()->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(Button("ChangePageButton")->isVisible());
    // Sent to whatever has the focus on the result page, so this also proves that Enter alone
    // finishes the dialog there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(Dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(Dialog->isVisible());
    // The level is kept by the project, not the dialog, so it outlives the closing.
    EXPECT_TRUE(Project.AdminLevel());
}

TEST_F(AdminPasswordDialogTest, AWrongPasswordIsSaidInRedAndOnlyBackOrCancelLeadOn) {
    TypeAndEnter("739250");
    EXPECT_EQ(Page(), 1);
    EXPECT_EQ(Result()->text().toStdString(), "Неправильный пароль администратора");
    EXPECT_EQ(Result()->palette().color(QPalette::WindowText), QColor(Qt::red));
    // isVisible() is also false for a control on a page that is not current, so this check counts
    // only because page 1 was confirmed above.
    EXPECT_FALSE(Button("ChangePageButton")->isVisible());
    EXPECT_FALSE(Button("NextButton")->isEnabled());
    // The focus must rest here: Enter then leads back to the first page instead of closing the
    // dialog with a wrong password.
    EXPECT_EQ(QApplication::focusWidget(), Button("BackButton"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_EQ(Page(), 0) << "Enter pressed the focused \"Назад\"";
    EXPECT_EQ(Edit("PasswordEdit")->text(), "");
    EXPECT_EQ(QApplication::focusWidget(), Edit("PasswordEdit"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(Dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_FALSE(Project.AdminLevel());
}

TEST_F(AdminPasswordDialogTest, ChangingThePasswordNeedsSixCharactersAndTheRightOldOne) {
    TypeAndEnter(kBuiltInAdminPassword);
    QTest::mouseClick(Button("ChangePageButton"), Qt::LeftButton);
    ASSERT_EQ(Page(), 2);
    EXPECT_FALSE(Button("CancelButton")->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(Dialog->isVisible()) << "Esc cannot cancel page 2";
    EXPECT_EQ(QApplication::focusWidget(), Edit("OldPasswordEdit"));
    // A wrong old password on purpose: the button below is ruled by the length of the new one,
    // five characters against six, and the old one is judged only on the click.
    QTest::keyClicks(Edit("OldPasswordEdit"), "739250");
    QTest::keyClicks(Edit("NewPasswordEdit"), "12345");
    EXPECT_FALSE(Button("ChangePasswordButton")->isEnabled()) << "five characters";
    QTest::keyClicks(Edit("NewPasswordEdit"), "6");
    ASSERT_TRUE(Button("ChangePasswordButton")->isEnabled());

    // The answer has to be queued before the click, since the box is shown during it: its text is
    // already in Shown() when mouseClick returns.
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    QTest::mouseClick(Button("ChangePasswordButton"), Qt::LeftButton);
    ASSERT_FALSE(Boxes.Shown().empty());
    EXPECT_EQ(Boxes.Shown().back().toStdString(), "Неправильный старый пароль администратора");
    // The built-in password still gives the level, so the refused change left it in force.
    EXPECT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));

    // Selecting first makes the typed keys replace the wrong password; otherwise they would be
    // added to it.
    Edit("OldPasswordEdit")->selectAll();
    QTest::keyClicks(Edit("OldPasswordEdit"), kBuiltInAdminPassword);
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    QTest::mouseClick(Button("ChangePasswordButton"), Qt::LeftButton);
    EXPECT_EQ(Boxes.Shown().back().toStdString(), "Пароль администратора изменен");
    EXPECT_EQ(Page(), 2) << "the page stays";
    EXPECT_TRUE(Project.ChangeData());
    EXPECT_TRUE(Project.SetAdminLevel("123456"));

    Click(Control<QCheckBox>(*Dialog, "ShowChangedPasswordBox"));
    EXPECT_EQ(Edit("NewPasswordEdit")->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(Button("BackButton"), Qt::LeftButton);
    EXPECT_EQ(Page(), 0);
    // The level was given again a few lines above by SetAdminLevel("123456"), so it is the way
    // back to page 0 that drops it.
    EXPECT_FALSE(Project.AdminLevel());
    EXPECT_FALSE(Control<QCheckBox>(*Dialog, "ShowChangedPasswordBox")->isChecked());
}

TEST_F(AdminPasswordDialogTest, TheDotsFillThePasswordWhichShowPasswordCannotUnmask) {
    QCheckBox* show = Control<QCheckBox>(*Dialog, "ShowPasswordBox");
    QTest::keyClicks(Edit("PasswordEdit"), "typed");
    Click(show);
    EXPECT_EQ(Edit("PasswordEdit")->echoMode(), QLineEdit::Normal) << "what is typed can be shown";
    QTest::mouseClick(Button("DefaultPasswordButton"), Qt::LeftButton);
    EXPECT_EQ(Edit("PasswordEdit")->text().toStdString(), kBuiltInAdminPassword);
    // The box was ticked and the text readable a moment ago, so filling in the password has to
    // restore the mask itself and then lock the box.
    EXPECT_EQ(Edit("PasswordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(show->isEnabled());
    EXPECT_EQ(Button("DefaultPasswordButton")->toolTip().toStdString(),
              "Ввести пароль по умолчанию");
    ExpectNamedControls(*Dialog);
}

// SetUserPassword takes no form or project: the password is shared by the whole process. The
// destructor sets it again so that "222222" does not reach later tests.
class UserPasswordDialogTest : public ::testing::Test {
  protected:
    UserPasswordDialogTest() { SetUserPassword("222222"); }
    ~UserPasswordDialogTest() override { SetUserPassword(""); }
};

TEST_F(UserPasswordDialogTest, HoldsTheCurrentPasswordMaskedAndAppliesOnlyWhatTheFormAccepts) {
    TUserPasswordForm form;
    TUserPasswordDialog dialog(form, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Пароль пользователя");
    QLineEdit* edit = Control<QLineEdit>(dialog, "NameEdit");
    EXPECT_EQ(edit->text().toStdString(), "222222");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Control<QLabel>(dialog, "NameLabel")->text(), "");
    QCheckBox* show = Control<QCheckBox>(dialog, "ShowPasswordBox");
    EXPECT_TRUE(show->isVisible());
    EXPECT_FALSE(show->isChecked());
    EXPECT_FALSE(show->isEnabled()) << "the current password is never shown";
    ExpectNamedControls(dialog);

    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Once the stored password is deleted there is nothing left to protect, and what is typed from
    // here on may be shown.
    EXPECT_TRUE(show->isEnabled());
    // The C++ literal stands for 12\456, which is six characters, so the refusal is due to the
    // backslash and not to the length.
    QTest::keyClicks(edit, "12\\456");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible()) << "a backslash is refused without a message";
    edit->selectAll();
    // Nine characters are typed, two spaces before and one after; the form cuts the spaces and
    // accepts the remaining six.
    QTest::keyClicks(edit, "  654321 ");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Accepted(), "654321");
}

// Pictures of the three pages and of the user password dialog, for a person to look at
// (scripts/screenshots).
TEST_F(AdminPasswordDialogTest, AdminPasswordDialogScreenshots) {
    const char* folder = std::getenv("IDENTSRV_SCREENSHOTS");
    if (!folder) GTEST_SKIP() << "IDENTSRV_SCREENSHOTS names no folder";
    fs::create_directories(folder);
    const auto save = [&](QWidget& widget, const char* name) {
        // Runs the event loop for a moment, so that pending layout and painting are done before
        // the widget is grabbed.
        QTest::qWait(50);
        EXPECT_TRUE(widget.grab().save(QString::fromStdString((fs::path(folder) / name).string())))
            << name;
    };
    QTest::keyClicks(Edit("PasswordEdit"), "73925");
    save(*Dialog, "admin-password-enter.png");
    QTest::keyClick(Edit("PasswordEdit"), Qt::Key_Return);
    save(*Dialog, "admin-password-wrong.png");
    QTest::mouseClick(Button("BackButton"), Qt::LeftButton);
    TypeAndEnter(kBuiltInAdminPassword);
    save(*Dialog, "admin-password-right.png");
    QTest::mouseClick(Button("ChangePageButton"), Qt::LeftButton);
    QTest::keyClicks(Edit("OldPasswordEdit"), kBuiltInAdminPassword);
    QTest::keyClicks(Edit("NewPasswordEdit"), "novyi1");
    save(*Dialog, "admin-password-change.png");

    // This fixture does not set the user password, so the test sets it before the form is made and
    // sets it again at the end.
    SetUserPassword("222222");
    TUserPasswordForm form;
    TUserPasswordDialog user(form, nullptr);
    user.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&user));
    save(user, "user-password.png");
    SetUserPassword("");
}

}  // namespace
}  // namespace identsrv
