#include "console/qt/ConsoleActions.h"

#include <QAction>
#include <QIcon>
#include <QStyle>
#include <QWidget>

namespace identsrv {

namespace {

// The tool bar's commands carry the desktop theme's pictures, the style's where it has none.
void SetIcons(QWidget* owner, const std::array<QAction*, kCommandCount>& actions) {
    struct TIcon {
        TCommand Command;
        const char* Theme;
        QStyle::StandardPixmap Fallback;
    };
    constexpr TIcon kIcons[] = {
        {TCommand::OpenFile, "document-open", QStyle::SP_DialogOpenButton},
        {TCommand::Save, "document-save", QStyle::SP_DialogSaveButton},
        {TCommand::StartServer, "media-playback-start", QStyle::SP_MediaPlay},
        {TCommand::StopServer, "media-playback-stop", QStyle::SP_MediaStop},
        {TCommand::StayOnTop, "go-top", QStyle::SP_TitleBarShadeButton},
    };
    for (const TIcon& icon : kIcons) {
        actions[static_cast<size_t>(icon.Command)]->setIcon(
            QIcon::fromTheme(icon.Theme, owner->style()->standardIcon(icon.Fallback)));
    }
}

}  // namespace

TConsoleActions::TConsoleActions(QWidget* owner, TRun run, TChooseView chooseView) {
    for (const TCommandInfo& info : CommandTable()) {
        auto* action = new QAction(QString::fromUtf8(info.Caption), owner);
        action->setObjectName(QString::fromLatin1(info.Name));
        if (*info.Shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(info.Shortcut)));
        action->setEnabled(info.Served);
        action->setCheckable(info.Checkable);
        const TCommand command = info.Command;
        QObject::connect(action, &QAction::triggered, owner, [run, command] { run(command); });
        FActions[static_cast<size_t>(command)] = action;
    }
    SetIcons(owner, FActions);
    for (size_t i = 0; i < kViewCommands.size(); ++i) {
        auto* action = new QAction(QString::fromUtf8(kViewCommands[i].Caption), owner);
        action->setObjectName(QString::fromLatin1(kViewCommands[i].Name));
        action->setCheckable(true);
        action->setShortcut(QKeySequence(QString("Shift+F%1").arg(i + 1)));
        const TXViewStyle style = kViewCommands[i].Style;
        QObject::connect(action, &QAction::triggered, owner,
                         [chooseView, style] { chooseView(style); });
        FViewActions[i] = action;
    }
}

void TConsoleActions::Render(const TCommandStates& states, TXViewStyle current) {
    for (const TCommandInfo& info : CommandTable()) {
        if (!info.Served || !info.Ruled) continue;
        QAction* action = Action(info.Command);
        const TCommandState& state = states[info.Command];
        action->setEnabled(state.Enabled);
        if (action->isCheckable()) action->setChecked(state.Checked);
        // The captions the ring writes (the dial commands').
        if (!state.Caption.empty() && action->text().toStdString() != state.Caption)
            action->setText(QString::fromStdString(state.Caption));
    }
    for (size_t i = 0; i < FViewActions.size(); ++i)
        FViewActions[i]->setChecked(kViewCommands[i].Style == current);
}

}  // namespace identsrv
