// Paints the first column of the object table's rows indented by their indent steps (the
// model's indent role), as the filtered views show object rows under their group rows; the
// background and the selection still fill the whole cell.
#pragma once

#include <QStyledItemDelegate>

namespace identsrv {

class TIndentedRowDelegate : public QStyledItemDelegate {
  public:
    // The width of one indent step in pixels.
    static constexpr int kStep = 16;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace identsrv
