#include "console/qt/panels/IndentedRowDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "console/qt/ObjectTableModel.h"

namespace identsrv {

namespace {

int IndentOf(const QModelIndex& index) {
    return index.data(TObjectTableModel::kIndentRole).toInt() * TIndentedRowDelegate::kStep;
}

}  // namespace

void TIndentedRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const int indent = IndentOf(index);
    if (indent <= 0) return QStyledItemDelegate::paint(painter, option, index);
    // The whole cell's background and selection first, then the contents moved right.
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    cell.text.clear();
    cell.icon = {};
    cell.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    QStyleOptionViewItem moved(option);
    moved.rect.setLeft(option.rect.left() + indent);
    QStyledItemDelegate::paint(painter, moved, index);
}

QSize TIndentedRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += IndentOf(index);
    return size;
}

}  // namespace identsrv
