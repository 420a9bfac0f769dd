// The built identsrv-modemsim as a child process for tests: control lines written to its
// standard input, its event lines waited for with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace identsrv::test {

class TModemsimProcess : public ChildProcess {
  public:
    explicit TModemsimProcess(const std::vector<std::string>& arguments)
        : ChildProcess("./identsrv-modemsim", arguments, {}, true) {}

    // One control line ("ring", "hangup", "quit"), with its line end unless told otherwise.
    void Control(const std::string& line, bool lineEnd = true) {
        ASSERT_TRUE(WriteInput(lineEnd ? line + "\n" : line));
    }

    // Whether the line shows whole on standard output before the deadline.
    bool WaitForLine(const std::string& line) { return WaitForOutput(line + "\n"); }
    // The device path of the first line; empty when it did not come.
    std::string Device() {
        const std::string prefix = "device=";
        WaitForOutput("\n");
        const std::string output = Output();
        if (output.rfind(prefix, 0) != 0) return {};
        return output.substr(prefix.size(), output.find('\n') - prefix.size());
    }
};

}  // namespace identsrv::test
