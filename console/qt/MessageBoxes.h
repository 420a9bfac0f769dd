// The console's message boxes, questions and their answers in one place: the window asks here
// and never shows a box itself, so a test can set the next answer instead of a person clicking.
#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <vector>

class QWidget;

namespace identsrv {

class TMessageBoxes {
  public:
    enum class TKind { Information, Error, Question, Warning };
    enum class TAnswer { Ok, Yes, No, Cancel };

    explicit TMessageBoxes(QWidget* parent = nullptr) : FParent(parent) {}
    void SetParent(QWidget* parent) { FParent = parent; }

    // Shows a text with an OK button.
    void Inform(const QString& text);
    void Error(const QString& text);
    // "О программе..": the program's icon, the text and the button "Закрыть".
    void About(const QString& text);
    // A fatal error: the stop icon, brought to the front, closing by itself after the delay.
    void Fatal(const QString& title, const QString& text);
    // How long a fatal error's box stays (20 s unless a test shortens it).
    void SetFatalDelay(std::chrono::milliseconds delay) { FFatalDelay = delay; }
    // Asks with Yes, No and Cancel.
    TAnswer AskYesNoCancel(const QString& text);
    // An information or error box with an OK button, on top of all windows.
    void ShowOnTop(TKind kind, const QString& text);
    // Warns with Yes and No.
    TAnswer WarnYesNo(const QString& text);

    // Tests: the next box is not shown but answered at once with this answer.
    void SetNextAnswer(TAnswer answer) { FNextAnswer = answer; }
    // Tests: every text a box showed or was answered for, in order.
    const std::vector<QString>& Shown() const { return FShown; }

  private:
    TAnswer Show(TKind kind, const QString& text, bool onTop = false);

    QWidget* FParent;
    std::optional<TAnswer> FNextAnswer;
    std::chrono::milliseconds FFatalDelay{20000};
    std::vector<QString> FShown;
};

}  // namespace identsrv
