// The main window driven with Tab, Shift+Tab, the arrows and Ctrl+Tab alone from a fresh start on
// the demo project: every stop of its focus chain, from the group tree and the object table to
// the tab bar and the controls of each tab, and round again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/console/qt/window_test_support.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

constexpr int kFocusDeadlineMs = 20000;

struct TPress {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
};

// The keys as a desktop sends them: Shift+Tab comes as Backtab.
constexpr TPress kTab{Qt::Key_Tab, Qt::NoModifier};
constexpr TPress kBack{Qt::Key_Backtab, Qt::ShiftModifier};
constexpr TPress kRight{Qt::Key_Right, Qt::NoModifier};
constexpr TPress kLeft{Qt::Key_Left, Qt::NoModifier};
constexpr TPress kCtrlTab{Qt::Key_Tab, Qt::ControlModifier};
constexpr TPress kCtrlBack{Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier};

// The presses of each part, one after the other.
std::vector<TPress> Keys(std::initializer_list<std::vector<TPress>> parts) {
    std::vector<TPress> keys;
    for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
    return keys;
}

std::vector<TPress> Times(size_t count, TPress press) {
    return std::vector<TPress>(count, press);
}

// From a fresh window, the presses and where they leave the focus: the accessible name of the
// control and the tab shown.
struct TKeyboardCase {
    const char* Name;
    std::vector<TPress> Presses;
    const char* Focus;
    int Tab;
};

void PrintTo(const TKeyboardCase& c, std::ostream* out) {
    *out << c.Name;
}

// The tab bar from the start, and the tabs after "Лог" by the arrows.
const std::vector<TPress> kToTabBar = Times(2, kTab);
std::vector<TPress> ToTab(size_t tab) {
    return Keys({kToTabBar, Times(tab, kRight)});
}

const TKeyboardCase kCases[] = {
    {"TheTreeHasTheFocusFirst", {}, "Группы объектов", 0},
    {"TabReachesTheTable", {kTab}, "Объекты", 0},
    {"TabReachesTheTabBar", kToTabBar, "Вкладки", 0},
    {"TabReachesTheEventLog", Times(3, kTab), "Журнал событий", 0},
    {"TabComesRoundToTheTree", Times(4, kTab), "Группы объектов", 0},
    {"ShiftTabGoesBackToTheEventLog", {kBack}, "Журнал событий", 0},
    {"ShiftTabReachesTheTabBar", Times(2, kBack), "Вкладки", 0},
    {"ShiftTabReachesTheTable", Times(3, kBack), "Объекты", 0},
    {"TheArrowsSwitchTabsOnTheTabBar", ToTab(2), "Вкладки", 2},
    {"TheLeftArrowSwitchesBack", Keys({ToTab(2), {kLeft}}), "Вкладки", 1},
    {"TabReachesTheFrameMonitor", Keys({ToTab(1), {kTab}}), "Фрейм-монитор", 1},
    {"TabReachesTheFrameInput", Keys({ToTab(1), Times(2, kTab)}), "Данные для объекта", 1},
    {"TabReachesTheSendButton", Keys({ToTab(1), Times(3, kTab)}), "Передать данные", 1},
    {"TabReachesTheDialButton", Keys({ToTab(2), {kTab}}), "Установить соединение", 2},
    {"TabReachesTheModemList", Keys({ToTab(2), Times(2, kTab)}), "Модемы", 2},
    {"TabReachesTheModemCommandLine", Keys({ToTab(2), Times(4, kTab)}), "Командная строка", 2},
    {"TabReachesTheSearchButton", Keys({ToTab(3), {kTab}}), "Начать поиск с начала", 3},
    {"TabReachesTheContinueButton", Keys({ToTab(3), Times(2, kTab)}), "Продолжить поиск", 3},
    {"TabReachesTheFirstCriterion", Keys({ToTab(3), Times(3, kTab)}), "Поиск по ИМЕНИ объекта", 3},
    {"ShiftTabReturnsToTheContinueButton", Keys({ToTab(3), Times(3, kTab), {kBack}}),
     "Продолжить поиск", 3},
    {"TabReachesTheAutoCallDropDown", Keys({ToTab(3), Times(12, kTab)}),
     "Поиск по типу АВТОДОЗВОНА", 3},
    {"CtrlTabSwitchesFromTheAutoCallDropDown", Keys({ToTab(3), Times(12, kTab), {kCtrlTab}}),
     "Подключения диспетчерской службы", 4},
    {"CtrlTabSwitchesFromTheTabBar", Keys({kToTabBar, {kCtrlTab}}), "Вкладки", 1},
    {"CtrlTabSwitchesFromTheEventLogToTheModemTab", Keys({Times(3, kTab), Times(2, kCtrlTab)}),
     "Установить соединение", 2},
    {"CtrlShiftTabGoesRoundToTheManagerTab", Keys({Times(3, kTab), {kCtrlBack}}),
     "Подключения диспетчерской службы", 4},
    {"TabReachesTheManagerText", Keys({Times(3, kTab), {kCtrlBack}, {kTab}}),
     "Обмен с диспетчерской службой", 4},
    {"TabLeavesTheManagerTextForTheTree", Keys({Times(3, kTab), {kCtrlBack}, Times(2, kTab)}),
     "Группы объектов", 4},
    {"CtrlShiftTabSwitchesFromTheModemCommandLine", Keys({ToTab(2), Times(4, kTab), {kCtrlBack}}),
     "Фрейм-монитор", 1},
};

// The real window on a copy of the demo project, shown and active as a desktop gives it, nothing
// focused by the test.
class MainWindowKeyboardTest : public ::testing::TestWithParam<TKeyboardCase>,
                               protected test::TWindowParts {
  protected:
    MainWindowKeyboardTest() {
        EXPECT_TRUE(ShowDemoWindow(Folder.path(), ProjectFile, [](TEngine& engine) {
            engine.Project().ManagerEnabled = false;
        }));
        Window->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; },
                                    kFocusDeadlineMs));
    }
    ~MainWindowKeyboardTest() override {
        CloseWindow();
        unsetenv("XDG_CONFIG_HOME");
    }

    test::TempFolder Folder{"keyboard-window"};
    const fs::path ProjectFile = Folder.path() / "demo.csr";
};

TEST_P(MainWindowKeyboardTest, TheKeysReachTheControl) {
    const TKeyboardCase& c = GetParam();
    for (const TPress& press : c.Presses) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, press.Key, press.Modifiers);
    }
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->accessibleName().toStdString(), c.Focus)
        << focused->metaObject()->className() << " " << focused->objectName().toStdString();
    EXPECT_TRUE(focused->isVisible());
    EXPECT_EQ(Window->findChild<QTabWidget*>("TabControl1")->currentIndex(), c.Tab);
}

INSTANTIATE_TEST_SUITE_P(Stops, MainWindowKeyboardTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TKeyboardCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace identsrv
