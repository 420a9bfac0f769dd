// A log list of the console (event log, frame monitor, modem log): rows of a time text, a text,
// an image and what the entry was about, the oldest removed beyond a cap. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "registry/LogBoxPost.h"

namespace identsrv {

// The image of a log row's text: a frame or a line sent (TX) or received (RX), information, error.
enum TLogImage : int {
    liSent = 5,
    liReceived = 6,
    liInfo = 7,
    liError = 8,
};

struct TLogRow {
    std::string Time;  // "14:03:07:045"
    std::string Text;
    int ImageIndex = -1;
    // What the entry was about; the row does not keep it alive.
    TLogBoxWeakData Data;
};

class TLogList {
  public:
    size_t Count() const { return FRows.size(); }
    const TLogRow& Row(size_t index) const { return FRows[index]; }

    // Rows beyond this many are removed from the front; 0: no cap.
    int32_t Cap() const { return FCap; }
    void SetCap(int32_t value) { FCap = value; }

    // Appends a row, then removes the oldest one if the list holds more than the cap.
    void Append(TLogRow row);
    void Clear();

    // Whether the view is to keep the newest row in sight.
    bool FollowNewest() const { return FFollowNewest; }
    void SetFollowNewest(bool value) { FFollowNewest = value; }

    // Told of every appended row, and whether the oldest row went for it.
    using TOnAppend = std::function<void(const TLogRow& row, bool removedOldest)>;
    void SetOnAppend(TOnAppend event) { FOnAppend = std::move(event); }
    // Told when Clear removed every row.
    void SetOnClear(std::function<void()> event) { FOnClear = std::move(event); }

  private:
    std::deque<TLogRow> FRows;
    int32_t FCap = 0;
    bool FFollowNewest = true;
    TOnAppend FOnAppend;
    std::function<void()> FOnClear;
};

}  // namespace identsrv
