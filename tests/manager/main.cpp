// The manager tests run against the real libprotokit.so, bound as the program binds it: the
// communicators they link frame their packets with its checksums.
#include <gtest/gtest.h>

#include "protocol/Protokit.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    identsrv::BindProtokit();
    return RUN_ALL_TESTS();
}
