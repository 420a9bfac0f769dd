// The system clipboard through Qt, as the console's clipboard commands read and write it: its
// text as UTF-8.
#pragma once

#include "platform/Clipboard.h"

namespace identsrv {

class TQtClipboard : public TClipboard {
  public:
    std::string Text() override;
    // Raises std::runtime_error without a running application, which owns the clipboard.
    void SetText(std::string_view text) override;
};

}  // namespace identsrv
