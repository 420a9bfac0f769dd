#include "console/qt/panels/TabSwitchKeys.h"

#include <QKeyEvent>
#include <QWidget>
#include <utility>

namespace identsrv {

namespace {

class TTabSwitchKeys : public QObject {
  public:
    // Without a turn the keys go on to the control's parents.
    TTabSwitchKeys(QObject* parent, std::function<void(int)> turn)
        : QObject(parent), FTurn(std::move(turn)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool back = key->key() == Qt::Key_Backtab ||
                          (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        const bool tab = key->key() == Qt::Key_Tab || back;
        if (!tab || !(key->modifiers() & Qt::ControlModifier)) return false;
        if (FTurn) {
            FTurn(back ? -1 : 1);
            return true;
        }
        // Left unaccepted, the key goes on to the control's parents up to the tab widget.
        event->ignore();
        return true;
    }

  private:
    const std::function<void(int)> FTurn;
};

}  // namespace

void PassTabSwitchKeys(QWidget& control) {
    control.installEventFilter(new TTabSwitchKeys(&control, {}));
}

void TurnPagesOnTabSwitchKeys(QWidget& window, std::function<void(int step)> turn) {
    auto* keys = new TTabSwitchKeys(&window, std::move(turn));
    window.installEventFilter(keys);
    // The controls of the window itself; a drop-down's list is a window of its own.
    for (QWidget* control : window.findChildren<QWidget*>())
        if (control->window() == &window) control->installEventFilter(keys);
}

}  // namespace identsrv
