/*
 * Keeps the connection rows, the selection and the traffic lines consistent, and calls Changed
 * after each change to them. Rows hold their connections weakly and are found by ownership; the
 * selection is an index, corrected when a row goes.
 */
#include "console/model/ManagerPanel.h"

#include <stdexcept>

namespace identsrv {

namespace {

bool SameOwner(const std::weak_ptr<TTcpConnection>& a, const std::shared_ptr<TTcpConnection>& b) {
    // Neither orders before the other when both share one owner, so the weak pointer need not be
    // locked.
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

void TManagerPanel::AddRow(std::string caption, const std::shared_ptr<TTcpConnection>& connection) {
    FRows.push_back({std::move(caption), connection, 3});
    if (FRows.size() == 1 || FSelected < 0) FSelected = static_cast<ptrdiff_t>(FRows.size()) - 1;
    Changed();
}

void TManagerPanel::DeleteRow(size_t index) {
    if (index >= FRows.size()) throw std::out_of_range("manager row");
    FRows.erase(FRows.begin() + static_cast<ptrdiff_t>(index));
    const auto at = static_cast<ptrdiff_t>(index);
    // Deleting row 1 turns selection 3 into 2, so the same row stays selected; deleting the
    // selected row leaves none.
    if (FSelected == at)
        FSelected = -1;
    else if (FSelected > at)
        --FSelected;
    Changed();
}

ptrdiff_t TManagerPanel::IndexOf(const std::shared_ptr<TTcpConnection>& connection) const {
    if (!connection) return -1;
    for (size_t i = 0; i < FRows.size(); ++i) {
        if (SameOwner(FRows[i].Connection, connection)) return static_cast<ptrdiff_t>(i);
    }
    return -1;
}

void TManagerPanel::Select(ptrdiff_t index) {
    if (index >= static_cast<ptrdiff_t>(FRows.size())) throw std::out_of_range("manager row");
    FSelected = index < 0 ? -1 : index;
    Changed();
}

void TManagerPanel::AppendText(std::string_view text) {
    size_t from = 0;
    do {
        const size_t end = text.find_first_of("\r\n", from);
        if (end == std::string_view::npos) {
            FLines.emplace_back(text.substr(from));
            break;
        }
        FLines.emplace_back(text.substr(from, end - from));
        // A CR LF pair counts as one break: "a\r\n" moves from to 3, the end of the text, which
        // ends the loop.
        from = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    } while (from < text.size());
    if (FCap > 0 && FLines.size() > static_cast<size_t>(FCap)) {
        const int64_t keep = static_cast<int64_t>(FCap) * 15 / 16 - 1;
        const size_t remain = keep > 0 ? static_cast<size_t>(keep) : 0;
        FLines.erase(FLines.begin(), FLines.end() - static_cast<ptrdiff_t>(remain));
    }
    Changed();
}

void TManagerPanel::ClearText() {
    FLines.clear();
    Changed();
}

void TManagerPanel::Changed() const {
    if (FOnChange) FOnChange();
}

}  // namespace identsrv
