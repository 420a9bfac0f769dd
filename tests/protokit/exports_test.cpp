// libprotokit.so exports its nine functions and no other symbol.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

TEST(Exports, ExactlyTheNineFunctions) {
    // The path is relative, so the test has to run in the directory that holds the library.
    FILE* pipe = popen("nm -D --defined-only libprotokit.so", "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    // A failed nm gives a non-zero status here, and its output is not mistaken for an empty export
    // list.
    ASSERT_EQ(pclose(pipe), 0) << output;

    std::set<std::string> names;
    std::istringstream lines(output);
    std::string address, kind, name;
    // Each line has an address, a kind and a name. T is a global symbol in the code section, so
    // exported data would show another letter.
    while (lines >> address >> kind >> name) {
        EXPECT_EQ(kind, "T") << name;
        names.insert(name);
    }
    const std::set<std::string> expected = {
        "CalcCheckSum",         "BytesInCheckSum",    "CalcAndCheckSum",
        "TypeCheckSumFind",     "GetProtocolMessage", "GetDeviceName",
        "GetVariantDeviceInfo", "ExtractInt16Value",  "ExtractInt32Value"};
    EXPECT_EQ(names, expected);
}

}  // namespace
