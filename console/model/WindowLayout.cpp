/*
 * Copies the window layout between the settings and a plain struct, one field at a time in each
 * direction. A field added to one method needs its counterpart in the other, or it is lost between
 * sessions. Values pass through without range checks.
 */
#include "console/model/WindowLayout.h"

#include "project/Settings.h"
#include "registry/Registry.h"

namespace identsrv {

// The widths are copied as whole arrays, so the table's count, seven with the caption, has to
// equal the settings' count.
static_assert(kObjectColumnCount == kObjectTableColumnCount);

TWindowLayout TWindowLayout::Of(const TAppSettings& settings) {
    TWindowLayout layout;
    layout.Left = settings.FormLeft;
    layout.Top = settings.FormTop;
    layout.Width = settings.FormWidth;
    layout.Height = settings.FormHeight;
    layout.Maximized = settings.FormMaximized;
    layout.ColumnWidths = settings.ColumnWidths;
    layout.TableWidth = settings.Panel1Width;
    layout.TableHeight = settings.Panel1Height;
    layout.LowerHeight = settings.Panel2Height;
    layout.TreeWidth = settings.Panel3Width;
    layout.TreeHeight = settings.Panel3Height;
    layout.RightHeight = settings.Panel4Height;
    // Only 1 means on: a stored 2 reads as false and is written back as 0.
    layout.StayOnTop = settings.StayOnTop == 1;
    layout.Search = settings.Search;
    return layout;
}

void TWindowLayout::StoreIn(TAppSettings& settings) const {
    settings.FormLeft = Left;
    settings.FormTop = Top;
    settings.FormWidth = Width;
    settings.FormHeight = Height;
    settings.FormMaximized = Maximized;
    settings.ColumnWidths = ColumnWidths;
    settings.Panel1Width = TableWidth;
    settings.Panel1Height = TableHeight;
    settings.Panel2Height = LowerHeight;
    settings.Panel3Width = TreeWidth;
    settings.Panel3Height = TreeHeight;
    settings.Panel4Height = RightHeight;
    settings.StayOnTop = StayOnTop ? 1 : 0;
    settings.Search = Search;
    // The view filter is not a layout field: it is fetched at the moment of storing, and Of does
    // not restore it.
    settings.XViewStyle = XViewStyle();
}

}  // namespace identsrv
