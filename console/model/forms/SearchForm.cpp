#include "console/model/forms/SearchForm.h"

#include <functional>
#include <string_view>

#include "console/model/ConsoleViews.h"
#include "platform/FormatText.h"
#include "platform/TextForms.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"

namespace identsrv {

namespace {

using TObject = std::shared_ptr<TTreeNodeData>;
using TMatch = std::function<bool(const TTreeNodeData&)>;

// Whether a text holds a part; an empty part is in no text.
bool Holds(std::string_view text, std::string_view part) {
    return !part.empty() && text.find(part) != std::string_view::npos;
}

// The first object from index on that matches, walking the list (its lock held by the caller);
// index is then just behind it.
TObject Walk(const TTreeNodeDataList& list, int count, int& index, const TMatch& matches) {
    for (; index < count; ++index) {
        TObject object = list.Items(index);
        if (object && matches(*object)) {
            ++index;
            return object;
        }
    }
    return nullptr;
}

}  // namespace

TObject TSearchForm::FindNext(int& count) {
    const auto all = AllObjects();
    if (!all) return nullptr;
    const auto lock = all->LockList();
    count = all->Count();
    if (SearchIndex >= count || SearchIndex < 0) return nullptr;
    int index = SearchIndex;
    const TSearchSettings& c = Criteria;
    TObject found;
    if (c.ByNameCheck) {
        found = Walk(*all, count, index,
                     [&](const TTreeNodeData& object) { return Holds(object.Name(), c.ByName); });
    } else if (c.ByIDCheck) {
        const std::string_view id = TrimBlanks(c.ByID);
        found = Walk(*all, count, index,
                     [&](const TTreeNodeData& object) { return Holds(object.ID().ID(), id); });
    } else if (c.ByPortCheck) {
        // The list's named searches answer through its indexes, without a walk.
        found = all->Find(index, fmPort, {}, ReadInt32(TrimBlanks(c.ByPort)).value_or(0));
    } else if (c.ByPhoneCheck) {
        found = all->Find(index, fmStrictPhone, c.ByPhone);
    } else if (c.ByAutoModeCheck) {
        found = Walk(*all, count, index, [&](const TTreeNodeData& object) {
            return static_cast<int32_t>(object.PhoneBook().Mode()) == c.ByAutoMode;
        });
    } else if (c.ByCommentCheck) {
        found = Walk(*all, count, index, [&](const TTreeNodeData& object) {
            return Holds(object.CommaText(), c.ByComment);
        });
    } else if (c.ByBgColorCheck) {
        found = all->Find(index, fmColor, {}, c.ByBgColor);
    }
    if (found) SearchIndex = index;
    return found;
}

TCommandReply TSearchForm::StartSearch() {
    SearchIndex = 0;
    SearchCount = 0;
    const TSearchSettings& c = Criteria;
    if (!(c.ByNameCheck || c.ByIDCheck || c.ByPortCheck || c.ByPhoneCheck || c.ByAutoModeCheck ||
          c.ByCommentCheck || c.ByBgColorCheck))
        return {TCommandReply::TKind::Inform, kNoSearchCriterion};
    return ContinueSearch();
}

TCommandReply TSearchForm::ContinueSearch() {
    int count = 0;
    if (const TObject found = FindNext(count)) {
        ++SearchCount;
        TConsoleViews::SelectObject(found);
        return {};
    }
    return {TCommandReply::TKind::Inform,
            FormatText("Поиск объектов закончен. Найдено %d из %d объектов!", SearchCount, count)};
}

std::vector<std::string> TSearchForm::AutoCallModes() {
    return {kPhoneCallModeTexts.begin(), kPhoneCallModeTexts.end()};
}

bool TSearchForm::CopyFromSelected(const TObjectTable& table) {
    const ptrdiff_t focused = table.FocusedRow();
    if (focused < 0 || static_cast<size_t>(focused) >= table.Count()) return false;
    const TTableRow& row = table.Row(static_cast<size_t>(focused));
    if (row.Kind != rkObject || !row.Object()) return false;
    Criteria.ByBgColor = row.Object()->BrushingColor();
    return true;
}

}  // namespace identsrv
