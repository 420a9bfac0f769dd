#include "console/qt/panels/TabSwitchKeys.h"

#include <QKeyEvent>
#include <QWidget>

namespace identsrv {

namespace {

class TTabSwitchKeys : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (!tab || !(key->modifiers() & Qt::ControlModifier)) return false;
        // Left unaccepted, the key goes on to the control's parents up to the tab widget.
        event->ignore();
        return true;
    }
};

}  // namespace

void PassTabSwitchKeys(QWidget& control) {
    control.installEventFilter(new TTabSwitchKeys(&control));
}

}  // namespace identsrv
