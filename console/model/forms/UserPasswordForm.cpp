#include "console/model/forms/UserPasswordForm.h"

#include "platform/TextForms.h"
#include "registry/Registry.h"

namespace identsrv {

TUserPasswordForm::TUserPasswordForm() {
    Password.Fill(UserPassword());
}

std::optional<std::string> TUserPasswordForm::Validate() const {
    const std::string_view text = TrimBlanks(Password.Text);
    if (text.empty() || text.find('\\') != std::string_view::npos) return std::nullopt;
    return std::string(text);
}

void TUserPasswordForm::Apply(const std::string& accepted) {
    SetUserPassword(accepted);
}

}  // namespace identsrv
