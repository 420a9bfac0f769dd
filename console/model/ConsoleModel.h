// The console model: everything the monitor ring and the object table refresh write for the
// operator console to show (group tree, object table, log lists, status bar, command states,
// modem signal lamps, the monitored-object label, the tray balloon), with the window's
// visibility and focus as inputs. Plain data on the main thread; a view renders it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/model/Commands.h"
#include "console/model/GroupTree.h"
#include "console/model/LogList.h"
#include "console/model/ManagerPanel.h"
#include "console/model/MonitoredTraffic.h"
#include "console/model/ObjectTable.h"
#include "platform/TextForms.h"

namespace identsrv {

// Colors the console writes (0x00BBGGRR).
constexpr TColor clBlack = 0x000000;
constexpr TColor clGreen = 0x008000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGray = 0x808080;
constexpr TColor clBlue = 0xFF0000;

// The control that has the keyboard focus.
enum class TFocusedControl : uint8_t {
    None,
    GroupTree,
    ObjectTable,
    EventLog,
    FrameMonitor,
    ModemLog,
    ModemList,
    Other,
};

// The status bar: seven panels; a panel is written only when its text changes.
class TStatusBar {
  public:
    static constexpr size_t kPanelCount = 7;
    struct TPanel {
        std::string Text;
        int Width = 0;
    };

    TStatusBar();
    const TPanel& Panel(size_t index) const { return FPanels[index]; }
    // Sets a panel's text and, with it, its width; false when the text was the same.
    bool SetPanelText(size_t index, std::string text);
    // The font size in points that panel widths are computed with.
    int FontSize() const { return FFontSize; }
    void SetFontSize(int points) { FFontSize = points; }

  private:
    std::array<TPanel, kPanelCount> FPanels;
    int FFontSize = 8;
};

// The state of a command, as the rules and the monitor ring write it.
struct TCommandState {
    bool Enabled = true;
    bool Checked = false;
    std::string Caption;
};

class TCommandStates {
  public:
    const TCommandState& operator[](TCommand action) const {
        return FStates[static_cast<size_t>(action)];
    }
    void SetEnabled(TCommand action, bool value) { State(action).Enabled = value; }
    void SetChecked(TCommand action, bool value) { State(action).Checked = value; }
    // Writes the caption only when it differs; whether it did.
    bool SetCaption(TCommand action, const std::string& value);

  private:
    TCommandState& State(TCommand action) { return FStates[static_cast<size_t>(action)]; }
    std::array<TCommandState, kCommandCount> FStates;
};

// The modem signal labels, in the order DTR, RTS, DCD, DSR, CTS, RING.
struct TModemLamps {
    static constexpr size_t kCount = 6;
    std::array<TColor, kCount> Colors{clGray, clGray, clGray, clGray, clGray, clGray};
};

// One row of the modem list: "COM" and the port number, image 9 for a modem that calls objects
// and 2 otherwise.
struct TModemRow {
    std::string Caption;
    int Image = 2;
    bool Selected = false;
    bool Focused = false;
};

// The modem list's rows, in the order of the project's modems; at most one is selected.
struct TModemRows {
    std::vector<TModemRow> Rows;

    // The selected row, -1 when none.
    int SelectedIndex() const;
    // Selects and focuses one row (-1: none).
    void Select(int index);
    // With rows but none selected: the focused row, else the first, becomes selected and focused.
    void EnsureSelection();
};

// The label of the monitored object under the tabs.
struct TSelectObjectLabel {
    std::string Text;
    TColor Color = clBlack;
};

// The tray icon: its hint and the balloon it shows while the window is hidden.
class TTrayIcon {
  public:
    using TOnBalloon = std::function<void(const std::string& text, bool error)>;

    const std::string& Hint() const { return FHint; }
    void SetHint(std::string value) { FHint = std::move(value); }
    const std::string& BalloonText() const { return FBalloonText; }
    bool BalloonError() const { return FBalloonError; }
    // Sets the balloon's style and text and shows it.
    void ShowBalloon(std::string text, bool error);
    void SetOnBalloon(TOnBalloon event) { FOnBalloon = std::move(event); }

  private:
    std::string FHint;
    std::string FBalloonText;
    bool FBalloonError = false;
    TOnBalloon FOnBalloon;
};

struct TConsoleModel {
    TConsoleModel();
    // The tree goes first, while the table it clears its rows from is still there.
    ~TConsoleModel();
    TConsoleModel(const TConsoleModel&) = delete;
    TConsoleModel& operator=(const TConsoleModel&) = delete;

    TGroupTree Tree;
    TObjectTable Table;
    TLogList EventLog;
    TLogList FrameMonitor;
    TLogList ModemLog;
    TManagerPanel ManagerPanel;
    TStatusBar StatusBar;
    TCommandStates Actions;
    TModemLamps Lamps;
    TModemRows ModemRows;
    TSelectObjectLabel SelectObjectLabel;
    TFrameMonitorHeader FrameMonitorHeader;
    TTrayIcon TrayIcon;

    // Inputs from the view.
    bool Visible = false;
    bool ModemPanelVisible = false;
    TFocusedControl Focus = TFocusedControl::None;

    // The top node was expanded once, by the first refresh after start-up.
    bool OneTimesToExpandTopItem = false;
    // The node to return to after a move to a parent group; cleared when it is deleted.
    TTreeNode* PreviousSelectedNode = nullptr;
};

}  // namespace identsrv
