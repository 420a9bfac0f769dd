// The window's layout as the settings file keeps it: position, size, column widths, panel sizes
// and stay on top, with the search tab's criteria; read from the settings and written back into
// them with the view filter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "console/model/ObjectTable.h"
#include "project/Settings.h"

namespace identsrv {

struct TWindowLayout {
    // Left and Top place the window's frame, Width and Height size its inside; when maximized,
    // as it returns to its normal state.
    std::optional<int32_t> Left, Top, Width, Height;
    bool Maximized = false;
    std::array<int32_t, kObjectColumnCount> ColumnWidths{};
    int32_t TableWidth = 0, TableHeight = 0;  // the object table's panel
    int32_t LowerHeight = 0;                  // the lower panel with the tabs
    int32_t TreeWidth = 0, TreeHeight = 0;    // the tree's panel
    int32_t RightHeight = 0;                  // the right-hand panel
    bool StayOnTop = false;
    // The search tab's criteria.
    TSearchSettings Search;

    static TWindowLayout Of(const TAppSettings& settings);
    // Writes the layout and the view filter shown into the settings.
    void StoreIn(TAppSettings& settings) const;
};

}  // namespace identsrv
