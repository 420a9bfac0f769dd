// The monitor ring: the console's consumer of the log box. One run takes every due entry out of
// the box and acts on it by its type, then brings the console model up to date: the object
// table rebuilt or its rows refreshed, the project written after a change, the status bar and
// the command states. Runs on the main thread only, one run at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "console/model/CommandStates.h"
#include "console/model/ConsoleModel.h"
#include "events/ObjectTableRefresh.h"
#include "registry/LogBoxPost.h"
#include "registry/ViewStyle.h"

namespace identsrv {

class TCustomBox;
class TCSRProjectFile;
class TStringItem;

// What the ring asks of the rest of the program.
class TMonitorRingHost {
  public:
    virtual ~TMonitorRingHost() = default;
    // The connections being identified.
    virtual int AuthorizedCount() const = 0;
    // The socket library's live threads, plus one per modem controller, plus 3.
    virtual int ThreadCount() const = 0;
    // The modem chosen in the modem list; none when there is none.
    virtual std::optional<TModemSnapshot> DefaultModem() const { return std::nullopt; }
    // Restarts the program after a failed rebuild of the object table.
    virtual void RestartApplication() = 0;
};

class TMonitorRing {
  public:
    // Handles the entries another part of the program serves (modem events, manager protocol,
    // identification results).
    using THandler = std::function<void(const TStringItem& item)>;

    TMonitorRing(TCustomBox& box, TConsoleModel& model, TCSRProjectFile& project,
                 TMonitorRingHost& host);

    // Serves entries of a type: lbModemEvent, lbManagerCommand, lbLinkWithoutReply,
    // lbRequestFinished, lbManagerOpened or lbManagerClosed.
    void SetHandler(int32_t logBoxType, THandler handler);

    // One run.
    void Run();

    // The failure report, posted to the event log, the modem log and the frame monitor.
    static constexpr const char* kFailureText = "Ошибка при выполнении мониторного кольца: %d";

  private:
    // The state of one run.
    struct TRun {
        int Stage = -1;
        std::vector<std::shared_ptr<TTreeNodeData>> Pending;
        std::unordered_set<const TTreeNodeData*> PendingSet;
        bool Rebuild = false;
        bool ProjectChanged = false;
    };

    void Handle(const TStringItem& item, TRun& run);
    void LogLine(const TStringItem& item);
    // Selects the object's group in the tree (when there is one), shows the filter (when there
    // is one) and rebuilds the table; then selects, focuses and shows the object's row.
    void ViewCommand(const std::shared_ptr<TTreeNodeData>& object, std::optional<TXViewStyle> style,
                     TRun& run);
    void StreamListUpdate(const TStringItem& item);
    void Rebuild(TRun& run);
    void FillStatusBar();
    TSelection CollectSelection() const;
    // The entry's object, if its reference is an object of the all-objects list.
    std::shared_ptr<TTreeNodeData> ObjectOf(const TStringItem& item) const;

    TCustomBox& FBox;
    TConsoleModel& FModel;
    TCSRProjectFile& FProject;
    TMonitorRingHost& FHost;
    TObjectTableRefresh FRefresh;
    std::array<THandler, lbManagerClosed + 1> FHandlers;
};

}  // namespace identsrv
