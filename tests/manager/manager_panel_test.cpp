// The manager page of the console model: the selection follows its row as rows come and go, and
// the traffic text keeps its newest lines within the cap.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/model/ManagerPanel.h"
#include "tests/support/AcceptedConnections.h"

namespace identsrv {
namespace {

TEST(ManagerPanel, TheSelectionStaysOnItsRowWhileOthersGo) {
    test::TAcceptedConnections connections;
    const auto a = connections.Connect(), b = connections.Connect(), c = connections.Connect();
    ASSERT_TRUE(a && b && c);
    TManagerPanel panel;
    panel.AddRow("SOCKET #1", a);
    panel.AddRow("SOCKET #2", b);
    panel.AddRow("SOCKET #3", c);
    EXPECT_EQ(panel.Selected(), 0);
    panel.Select(2);
    panel.DeleteRow(0);
    EXPECT_EQ(panel.Selected(), 1);
    EXPECT_EQ(panel.IndexOf(c), 1);
    EXPECT_EQ(panel.IndexOf(a), -1);
    panel.DeleteRow(1);
    EXPECT_EQ(panel.Selected(), -1);
    panel.AddRow("SOCKET #4", a);
    EXPECT_EQ(panel.Selected(), 1);
}

TEST(ManagerPanel, TrafficBeyondTheCapKeepsFifteenSixteenthsLessOne) {
    TManagerPanel panel;
    panel.AppendText("one\r\ntwo\nthree\r\n");
    EXPECT_EQ(panel.Lines(), (std::deque<std::string>{"one", "two", "three"}));

    panel.SetCap(0);  // no cap
    for (int i = 0; i < 1000; ++i) panel.AppendText(std::to_string(i));
    EXPECT_EQ(panel.Lines().size(), 1003u);

    panel.ClearText();
    panel.SetCap(300);
    for (int i = 0; i < 300; ++i) panel.AppendText(std::to_string(i));
    EXPECT_EQ(panel.Lines().size(), 300u);
    panel.AppendText("300");
    ASSERT_EQ(panel.Lines().size(), 300u * 15 / 16 - 1);
    EXPECT_EQ(panel.Lines().front(), "21");
    EXPECT_EQ(panel.Lines().back(), "300");

    panel.SetCap(1);
    panel.AppendText("a\nb");
    EXPECT_TRUE(panel.Lines().empty());
}

}  // namespace
}  // namespace identsrv
