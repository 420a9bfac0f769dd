// The modem tests take the failure texts from the real libprotokit.so, bound as the program
// binds it.
#include <gtest/gtest.h>

#include "protocol/Protokit.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    identsrv::BindProtokit();
    return RUN_ALL_TESTS();
}
