// Ctrl+Tab and Ctrl+Shift+Tab turn the pages of the server parameters dialog from any of its
// controls, drop-downs and lists too, round from the last page to the first; the focus moves on to
// the first control of the page shown unless it was outside the pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "console/model/forms/OptionsTree.h"
#include "console/qt/MessageBoxes.h"
#include "console/qt/dialogs/ServerParamsDialog.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

constexpr Qt::KeyboardModifiers kPageForward = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kPageBack = Qt::ControlModifier | Qt::ShiftModifier;

// From the page of the tree's row (0 = the first), the key pressed in a control, and where it
// leaves the dialog: the page's row and the control with the focus.
struct TPageKeyCase {
    const char* Name;
    int Row;
    const char* Control;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int ShownRow;
    const char* Focus;
};

void PrintTo(const TPageKeyCase& c, std::ostream* out) {
    *out << c.Name;
}

// The keys as a desktop sends them: Ctrl+Shift+Tab comes as Backtab.
const TPageKeyCase kPageKeyCases[] = {
    {"CtrlTabOnThePageTree", 0, "TreeView1", Qt::Key_Tab, kPageForward, 1, "TreeView1"},
    {"CtrlShiftTabOnThePageTreeGoesRound", 0, "TreeView1", Qt::Key_Backtab, kPageBack, 6,
     "TreeView1"},
    {"CtrlTabOnACheckBox", 0, "AutoSaveCheckBox", Qt::Key_Tab, kPageForward, 1, "IpInterfaceEdit"},
    {"CtrlShiftTabOnACheckBoxGoesRound", 0, "AutoSaveCheckBox", Qt::Key_Backtab, kPageBack, 6,
     "AddressList"},
    {"CtrlTabOnAnEdit", 1, "GsmPortsEdit", Qt::Key_Tab, kPageForward, 2, "ReadTimeOutEdit"},
    {"CtrlShiftTabOnAButton", 1, "GsmPortsButton", Qt::Key_Backtab, kPageBack, 0,
     "AutoSaveCheckBox"},
    {"CtrlTabOnADropDown", 5, "DayListCombo", Qt::Key_Tab, kPageForward, 6, "AddressList"},
    {"CtrlShiftTabOnADropDown", 5, "DayListCombo", Qt::Key_Backtab, kPageBack, 4,
     "MaxLogCountEdit"},
    {"CtrlTabOnARadioButton", 5, "ByMonthRadio", Qt::Key_Tab, kPageForward, 6, "AddressList"},
    {"CtrlTabOnAListGoesRound", 6, "AddressList", Qt::Key_Tab, kPageForward, 0, "AutoSaveCheckBox"},
    {"CtrlShiftTabOnAList", 6, "AddressList", Qt::Key_Backtab, kPageBack, 5, "UserAppCheckBox"},
    {"CtrlTabOnTheApplyButtonKeepsItsFocus", 3, "ApplyButton", Qt::Key_Tab, kPageForward, 4,
     "ApplyButton"},
};

class DialogPageKeysTest : public ::testing::TestWithParam<TPageKeyCase> {
  protected:
    DialogPageKeysTest() {
        const char* source = std::getenv("IDENTSRV_SOURCE_DIR");
        TServerParamsForm form;
        form.AdminLevel = true;
        form.ServerIdle = true;
        form.UserApp.Enabled = true;
        form.UserApp.CheckByDayWeek = true;
        Dialog = std::make_unique<TServerParamsDialog>(
            form,
            TOptionsTree::Read(fs::path(source ? source : ".") / "resources" /
                               TOptionsTree::kFileName),
            Boxes, [] { return std::nullopt; });
        Dialog->show();
        Dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Dialog.get()));
    }

    TMessageBoxes Boxes;
    std::unique_ptr<TServerParamsDialog> Dialog;
};

TEST_P(DialogPageKeysTest, TheKeysTurnThePages) {
    const TPageKeyCase& c = GetParam();
    auto* tree = Dialog->findChild<QTreeWidget*>("TreeView1");
    ASSERT_TRUE(tree);
    tree->setCurrentItem(tree->topLevelItem(c.Row));
    auto* control = Dialog->findChild<QWidget*>(c.Control);
    ASSERT_TRUE(control) << c.Control;
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control) << c.Control;

    QTest::keyClick(control, c.Key, c.Modifiers);
    EXPECT_EQ(tree->indexOfTopLevelItem(tree->currentItem()), c.ShownRow);
    EXPECT_EQ(Dialog->findChild<QStackedWidget*>("Pages")->currentIndex(), c.ShownRow + 1);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->objectName().toStdString(), c.Focus);
    EXPECT_TRUE(focused->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Controls, DialogPageKeysTest, ::testing::ValuesIn(kPageKeyCases),
                         [](const ::testing::TestParamInfo<TPageKeyCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace identsrv
