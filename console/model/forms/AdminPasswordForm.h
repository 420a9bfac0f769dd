// The administrator password dialog without its widgets: its three pages (entering the password,
// the result, changing the password), what entering each page does to the administrator level and
// the remembered password, "..." and the change of the password with its two messages. The
// passwords stay as the project keeps them; none is shown, logged or written in the clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/model/forms/PasswordField.h"

namespace identsrv {

class TCSRProjectFile;

class TAdminPasswordForm {
  public:
    static constexpr const char* kCaption = "Пароль администратора";
    static constexpr const char* kRightText = "Пароль администратора верен!";
    static constexpr const char* kWrongText = "Неправильный пароль администратора";
    static constexpr const char* kWrongOldText = "Неправильный старый пароль администратора";
    static constexpr const char* kChangedText = "Пароль администратора изменен";
    // The shortest new password, in characters.
    static constexpr size_t kMinLength = 6;

    enum class TPage : uint8_t { Enter, Message, Change };

    // Page 0: the password, "Запомнить пароль" and "Показать пароль".
    struct TEnterPage {
        TPasswordField Password;
        bool Remember = false;
        bool ShowPassword = false;
    };
    // Page 1, "Сообщение": the result, blue when right and red when wrong; "Изменить" is visible
    // only after the right password.
    struct TMessagePage {
        std::string Text;
        bool Right = false;
    };
    // Page 2, "Изменить пароль администратора".
    struct TChangePage {
        TPasswordField Old;
        TPasswordField New;
        bool ShowPassword = false;
    };
    struct TButtons {
        bool Back = false;
        bool Next = true;
        bool Cancel = true;
    };
    // A message box shown on top of all windows, with the title "Сервер идентификации".
    struct TMessage {
        std::string Text;
        bool Error = false;
    };

    explicit TAdminPasswordForm(TCSRProjectFile& project);

    // The dialog is shown: page 0, which clears the administrator level.
    void Start();

    TPage Page() const { return FPage; }
    TButtons Buttons() const { return FButtons; }
    TEnterPage& Enter() { return FEnter; }
    const TMessagePage& Message() const { return FMessage; }
    TChangePage& Change() { return FChange; }

    // "Далее": page 0 goes on to page 1; true when the dialog closes with OK.
    bool Next();
    // "Назад": back to page 0.
    void Back();
    // "Изменить" of page 1: page 2.
    void AskChange();
    // "...": the remembered password when it is to be remembered, else the default one.
    void FillDefault();
    // "Изменить" of page 2 may be pressed.
    bool ChangeAllowed() const;
    // "Изменить" of page 2: the new password when the old one is right; the page stays.
    TMessage ChangePassword();

  private:
    void EnterPage0();
    void EnterPage1();
    void EnterPage2();

    TCSRProjectFile& FProject;
    TPage FPage = TPage::Enter;
    TButtons FButtons;
    TEnterPage FEnter;
    TMessagePage FMessage;
    TChangePage FChange;
};

}  // namespace identsrv
