// The system clipboard as text (UTF-8): what the console's toolkit offers and the object transfer
// text reads and writes.
#pragma once

#include <string>
#include <string_view>

namespace identsrv {

// SetText raises an exception when the clipboard cannot be written.
class TClipboard {
  public:
    virtual ~TClipboard() = default;
    virtual std::string Text() = 0;
    virtual void SetText(std::string_view text) = 0;
};

}  // namespace identsrv
