// A password edit of a dialog: its text and whether "Показать пароль" may unmask it. A password
// the program put in (the remembered one, the current one) is never shown: it stays masked until
// the operator has emptied the edit, and what the operator types then can be shown.
#pragma once

#include <string>
#include <utility>

namespace identsrv {

struct TPasswordField {
    // The program puts a password in.
    void Fill(std::string text) {
        Text = std::move(text);
        Filled = !Text.empty();
    }
    // The operator changed the text.
    void Edit(std::string text) {
        Text = std::move(text);
        if (Text.empty()) Filled = false;
    }
    void Clear() { Edit({}); }
    bool MayShow() const { return !Filled; }

    std::string Text;
    bool Filled = false;
};

}  // namespace identsrv
