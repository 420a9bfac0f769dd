#include "console/model/ConsoleModel.h"

#include "platform/Utf8.h"

namespace identsrv {

TStatusBar::TStatusBar() {
    constexpr std::array<int, kPanelCount> kWidths{150, 250, 200, 50, 50, 50, 50};
    for (size_t i = 0; i < kPanelCount; ++i) FPanels[i].Width = kWidths[i];
}

bool TStatusBar::SetPanelText(size_t index, std::string text) {
    TPanel& panel = FPanels[index];
    if (panel.Text == text) return false;
    // Counts characters, not bytes: 10 characters at font size 8 give 13 * 8 * 2 / 3 = 69.
    panel.Width = (static_cast<int>(Utf8Length(text)) + 3) * FFontSize * 2 / 3;
    panel.Text = std::move(text);
    return true;
}

bool TCommandStates::SetCaption(TCommand action, const std::string& value) {
    TCommandState& state = State(action);
    if (state.Caption == value) return false;
    state.Caption = value;
    return true;
}

void TTrayIcon::ShowBalloon(std::string text, bool error) {
    FBalloonError = error;
    FBalloonText = std::move(text);
    if (FOnBalloon) FOnBalloon(FBalloonText, FBalloonError);
}

TConsoleModel::TConsoleModel() {
    Tree.SetOnDelete([this](const TTreeNode& node) {
        Table.ForgetNode(node);
        if (PreviousSelectedNode == &node) PreviousSelectedNode = nullptr;
    });
}

TConsoleModel::~TConsoleModel() {
    // Members are destroyed in reverse order, Table before Tree, so clearing here lets the delete
    // callback still use Table.
    Tree.Clear();
}

int TModemRows::SelectedIndex() const {
    for (size_t i = 0; i < Rows.size(); ++i) {
        if (Rows[i].Selected) return static_cast<int>(i);
    }
    return -1;
}

// An index that matches no row clears the selection and focus of all rows.
void TModemRows::Select(int index) {
    for (size_t i = 0; i < Rows.size(); ++i) {
        Rows[i].Selected = static_cast<int>(i) == index;
        Rows[i].Focused = static_cast<int>(i) == index;
    }
}

void TModemRows::EnsureSelection() {
    if (Rows.empty() || SelectedIndex() >= 0) return;
    for (size_t i = 0; i < Rows.size(); ++i) {
        if (Rows[i].Focused) {
            Rows[i].Selected = true;
            return;
        }
    }
    Select(0);
}

}  // namespace identsrv
