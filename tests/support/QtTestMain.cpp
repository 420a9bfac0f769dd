// The main of the console's window tests: Qt on its offscreen platform (no display needed) with
// a desktop's screen and window frames, the console's style, the real libprotokit.so bound as the
// program binds it, then every test.
#include <gtest/gtest.h>

#include <QApplication>

#include "console/qt/FocusFrameStyle.h"
#include "protocol/Protokit.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QByteArray source = qgetenv("IDENTSRV_SOURCE_DIR");
        qputenv("QT_QPA_PLATFORM", source.isEmpty() ? QByteArray("offscreen")
                                                    : "offscreen:configfile=" + source +
                                                          "/tests/support/offscreen-screen.json");
    }
    QApplication application(argc, argv);
    // The windows and their pictures look as in the console.
    identsrv::TFocusFrameStyle::Install();
    testing::InitGoogleTest(&argc, argv);
    identsrv::BindProtokit();
    return RUN_ALL_TESTS();
}
