// The main of the test programs that run against the real libprotokit.so, bound as the program
// binds it: their communicators frame packets with its checksums and their modems take its
// failure texts.
#include <gtest/gtest.h>

#include "protocol/Protokit.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    identsrv::BindProtokit();
    return RUN_ALL_TESTS();
}
