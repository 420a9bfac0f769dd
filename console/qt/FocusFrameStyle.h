// The desktop's style, with the frame of a focused view (the group tree, the tables and lists,
// the manager text) drawn in the highlight colour: the keyboard focus shows there even when the
// view's current row looks the same with and without it, or the view has no rows.
#pragma once

#include <QProxyStyle>

namespace identsrv {

class TFocusFrameStyle : public QProxyStyle {
  public:
    // The style of that name, as QStyleFactory makes it.
    explicit TFocusFrameStyle(const QString& key);
    // Puts this style over the application's own, for every window of the console.
    static void Install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

}  // namespace identsrv
