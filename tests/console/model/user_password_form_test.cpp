// "Пароль пользователя" without its widgets: what "Применить" refuses, the password OK leaves,
// and the current password that the dialog holds but never shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/model/forms/UserPasswordForm.h"
#include "registry/Registry.h"

namespace identsrv {
namespace {

// Drives the user password form as the dialog does: text is typed through Edit, Validate returns
// the trimmed text or nothing, and Apply stores what was accepted. The password outlives a form,
// so the fixture resets it after each test.
class UserPasswordFormTest : public ::testing::Test {
  protected:
    ~UserPasswordFormTest() override { SetUserPassword(""); }
};

TEST_F(UserPasswordFormTest, ApplyTrimsAndRefusesEmptyTextsAndBackslashesAndOkKeepsSixCharacters) {
    struct TCase {
        std::string Typed;
        std::optional<std::string> Accepted;
        std::string Password;
    };
    // Accepted texts of other than six characters, such as "12345" or "1234567", leave "739251"
    // stored. "пароль" is kept since characters count, not its twelve UTF-8 bytes.
    const TCase cases[] = {
        {"123456", "123456", "123456"}, {" \t654321\r\n", "654321", "654321"},
        {"пароль", "пароль", "пароль"}, {"1234567", "1234567", "739251"},
        {"12345", "12345", "739251"},   {"", std::nullopt, ""},
        {"   ", std::nullopt, ""},      {"12\\456", std::nullopt, ""},
    };
    for (const TCase& c : cases) {
        SetUserPassword("111111");
        TUserPasswordForm form;
        form.Password.Edit(c.Typed);
        const std::optional<std::string> accepted = form.Validate();
        EXPECT_EQ(accepted, c.Accepted) << c.Typed;
        if (!accepted) continue;
        TUserPasswordForm::Apply(*accepted);
        EXPECT_EQ(UserPassword(), c.Password) << c.Typed;
    }
}

TEST_F(UserPasswordFormTest, TheCurrentPasswordIsHeldMaskedUntilTheEditIsEmptied) {
    SetUserPassword("222222");
    TUserPasswordForm form;
    EXPECT_EQ(form.Password.Text, "222222");
    EXPECT_FALSE(form.ShowPassword);
    EXPECT_FALSE(form.Password.MayShow());
    // Emptying the edit is what lifts the mask; text typed afterwards may be shown, as the held
    // password is gone.
    form.Password.Edit("");
    form.Password.Edit("333");
    EXPECT_TRUE(form.Password.MayShow());
}

}  // namespace
}  // namespace identsrv
