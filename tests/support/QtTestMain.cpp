// The main of the console's window tests: Qt on its offscreen platform (no display needed), the
// real libprotokit.so bound as the program binds it, then every test.
#include <gtest/gtest.h>

#include <QApplication>

#include "protocol/Protokit.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    identsrv::BindProtokit();
    return RUN_ALL_TESTS();
}
