// The console's style draws the frame of a focused view in the highlight colour, and only while
// the view has the keyboard focus: an empty list shows it as well as the group tree does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "console/qt/FocusFrameStyle.h"

namespace identsrv {
namespace {

// The colour of the view's frame halfway down its left edge.
QColor LeftEdge(QWidget& view) {
    const QImage image = view.grab().toImage();
    return image.pixelColor(0, image.height() / 2);
}

TEST(FocusFrameStyleTest, AFocusedViewsFrameIsHighlightedUntilTheFocusMovesOn) {
    TFocusFrameStyle style(QApplication::style()->name());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* tree = new QTreeWidget;
    tree->addTopLevelItem(new QTreeWidgetItem(QStringList{"demo.csr"}));
    auto* empty = new QListWidget;
    auto* edit = new QLineEdit;
    for (QWidget* widget : std::initializer_list<QWidget*>{tree, empty, edit}) {
        widget->setStyle(&style);
        layout->addWidget(widget);
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QColor highlight = tree->palette().color(QPalette::Highlight);
    for (QWidget* view : std::initializer_list<QWidget*>{tree, empty}) {
        view->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
        EXPECT_EQ(LeftEdge(*view), highlight);
        edit->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
        EXPECT_NE(LeftEdge(*view), highlight);
    }
}

}  // namespace
}  // namespace identsrv
