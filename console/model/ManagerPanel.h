// The manager page of the console: one row per open manager connection, and the traffic text of
// the selected one, whose oldest lines go once it grows beyond a cap. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

class TTcpConnection;

struct TManagerRow {
    std::string Caption;  // "SOCKET #3"
    // The network connection; the row does not keep it alive.
    std::weak_ptr<TTcpConnection> Connection;
    int ImageIndex = 3;
};

class TManagerPanel {
  public:
    size_t Count() const { return FRows.size(); }
    const TManagerRow& Row(size_t index) const { return FRows[index]; }
    // Appends a row, selected when it is the only one or no row is selected.
    void AddRow(std::string caption, const std::shared_ptr<TTcpConnection>& connection);
    void DeleteRow(size_t index);
    // Position of the row of a connection; -1 when it has none.
    ptrdiff_t IndexOf(const std::shared_ptr<TTcpConnection>& connection) const;

    // The selected row; -1 when none is.
    ptrdiff_t Selected() const { return FSelected; }
    // Selects a row, or none with -1.
    void Select(ptrdiff_t index);

    // The traffic text, line by line.
    const std::deque<std::string>& Lines() const { return FLines; }
    // Lines beyond this many make the oldest go, down to cap × 15 / 16 − 1; 0: no cap.
    int32_t Cap() const { return FCap; }
    void SetCap(int32_t value) { FCap = value; }
    // Appends text as new lines (a line break at its end starts no further line), then applies
    // the cap.
    void AppendText(std::string_view text);
    void ClearText();

    // Told of every change of the rows, the selection or the text.
    void SetOnChange(std::function<void()> event) { FOnChange = std::move(event); }

  private:
    void Changed() const;

    std::vector<TManagerRow> FRows;
    ptrdiff_t FSelected = -1;
    std::deque<std::string> FLines;
    int32_t FCap = 0;
    std::function<void()> FOnChange;
};

}  // namespace identsrv
