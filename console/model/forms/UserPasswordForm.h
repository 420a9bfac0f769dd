// "Пароль пользователя" without its widgets: the name-entry dialog in password mode holds the
// current user password; "Применить" refuses an empty text or one with a backslash, without a
// message; OK makes the text the user password, "739251" unless it is six characters long.
#pragma once

#include <optional>
#include <string>

#include "console/model/forms/PasswordField.h"

namespace identsrv {

class TUserPasswordForm {
  public:
    static constexpr const char* kCaption = "Пароль пользователя";

    // The current user password, masked.
    TUserPasswordForm();

    // "Применить": the trimmed text, or nothing when it is refused and the dialog stays.
    std::optional<std::string> Validate() const;
    // OK with the text Validate gave.
    static void Apply(const std::string& accepted);

    TPasswordField Password;
    bool ShowPassword = false;
};

}  // namespace identsrv
