// The search tab: its seven criteria as the settings file keeps them, the search position and the
// number found, and the search itself, which selects each object found and tells when no more
// are. Only the first checked criterion counts. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/model/ConsoleCommands.h"
#include "console/model/ObjectTable.h"
#include "project/Settings.h"

namespace identsrv {

class TTreeNodeData;

inline constexpr const char* kNoSearchCriterion = "Не выбран ни один из критериев поиска";

class TSearchForm {
  public:
    TSearchSettings Criteria;
    // The position in the all-objects list the next search starts at, and the objects found
    // since the search started from the beginning.
    int SearchIndex = 0;
    int SearchCount = 0;

    // "Начать поиск с начала" (also Enter in a search edit): from the first object; without a
    // checked criterion the message says so.
    TCommandReply StartSearch();
    // "Продолжить поиск": from the current position. The object found is selected in the
    // console; past the last one the message gives the number found and the number of objects.
    TCommandReply ContinueSearch();
    // "Копировать из выделенного объекта": the focused row's object gives the searched color;
    // false on any other row.
    bool CopyFromSelected(const TObjectTable& table);

    // The seven autocall modes of the mode list, in the order of their values.
    static std::vector<std::string> AutoCallModes();

  private:
    // The next object matching the first checked criterion from SearchIndex on; null when none.
    std::shared_ptr<TTreeNodeData> FindNext(int& count);
};

}  // namespace identsrv
