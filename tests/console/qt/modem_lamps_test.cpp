// The signal lamps of the modem tab keep the size their captions ask for in the window as it
// opens on a first start, with no saved place or size, and in that window made as small as it goes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "tests/console/qt/window_test_support.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

class ModemLampsTest : public ::testing::Test, protected test::TWindowParts {
  protected:
    ModemLampsTest() {
        EXPECT_TRUE(ShowDemoWindow(Folder.path(), ProjectFile));
        Window->findChild<QTabWidget*>("TabControl1")->setCurrentIndex(2);
    }
    ~ModemLampsTest() override {
        CloseWindow();
        unsetenv("XDG_CONFIG_HOME");
    }

    // Every lamp shown at least as large as its caption asks.
    void ExpectLampsWhole(const char* where) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (const char* name :
             {"RINGSignal", "DTRSignal", "RTSSignal", "DCDSignal", "DSRSignal", "CTSSignal"}) {
            auto* lamp = Window->findChild<QLabel*>(name);
            ASSERT_TRUE(lamp) << name;
            EXPECT_TRUE(lamp->isVisible()) << where << " " << name;
            EXPECT_GE(lamp->height(), lamp->sizeHint().height()) << where << " " << name;
            EXPECT_GE(lamp->width(), lamp->sizeHint().width()) << where << " " << name;
        }
    }

    test::TempFolder Folder{"modem-lamps"};
    const fs::path ProjectFile = Folder.path() / "demo.csr";
};

TEST_F(ModemLampsTest, TheLampsKeepTheirSizeOnAFirstStartAndInASmallerWindow) {
    ExpectLampsWhole("first start");
    Window->resize(Window->minimumSize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Window->size() == Window->minimumSize(); }));
    ExpectLampsWhole("smallest window");
}

}  // namespace
}  // namespace identsrv
