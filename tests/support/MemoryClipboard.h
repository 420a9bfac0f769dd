// A clipboard in memory for the tests of what copies and pastes: its text, and a switch that
// makes writing it fail.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Clipboard.h"

namespace identsrv::test {

class TMemoryClipboard : public TClipboard {
  public:
    std::string Text() override { return Content; }
    void SetText(std::string_view text) override {
        if (Broken) throw std::runtime_error("clipboard busy");
        Content = text;
    }

    std::string Content;
    bool Broken = false;
};

}  // namespace identsrv::test
