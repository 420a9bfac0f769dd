#include "events/MonitorRing.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <variant>

#include "events/LogBox.h"
#include "platform/DateTimeText.h"
#include "platform/FormatText.h"
#include "platform/TextForms.h"
#include "project/ProjectFile.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"

namespace identsrv {

namespace {

// The image of a log line's text by entry type.
int LogLineImage(int32_t type) {
    switch (type) {
        case lbInfo:
        case lbNotice:
        case lbFrameInfo:
        case lbModemInfo:
            return liInfo;
        case lbError:
        case lbErrorBalloon:
        case lbFrameError:
        case lbModemError:
            return liError;
        case lbFrameToObject:
        case lbModemSent:
            return liSent;
        default:
            return liReceived;
    }
}

// The filter named by "ChangeXViewStyle(n)": the text after the prefix up to the first ")"; 0
// for anything that is not a filter.
TXViewStyle RequestedViewStyle(std::string_view text) {
    constexpr size_t kFrom = logbox::kChangeXViewStyle.size();
    if (text.size() < kFrom) return vsSelected;
    // Without a ")" the whole rest of the text is read as the number.
    const size_t close = text.find(')');
    const size_t to = close == std::string_view::npos ? text.size() : close;
    // A ")" inside the prefix would make the unsigned difference below wrap round to a huge
    // length.
    if (to < kFrom) return vsSelected;
    const auto value = ReadInt32(TrimBlanks(text.substr(kFrom, to - kFrom)));
    if (!value || *value < 0 || *value >= kViewStyleCount) return vsSelected;
    return static_cast<TXViewStyle>(*value);
}

// The filter a command text asks for: "ChangeXViewStyle(n)" its number, "SelectObject()" the tree
// view, another text none.
std::optional<TXViewStyle> TextViewStyle(std::string_view text) {
    if (text.starts_with(logbox::kChangeXViewStyle)) return RequestedViewStyle(text);
    if (text.starts_with(logbox::kSelectObject)) return vsSelected;
    return std::nullopt;
}

bool HasAttached(const TIOStream& stream) {
    return stream.TypeIOStream() != tioNoObject;
}

}  // namespace

TMonitorRing::TMonitorRing(TCustomBox& box, TConsoleModel& model, TCSRProjectFile& project,
                           TMonitorRingHost& host)
    : FBox(box), FModel(model), FProject(project), FHost(host), FRefresh(model, project) {}

void TMonitorRing::SetHandler(int32_t logBoxType, THandler handler) {
    // A type outside the array, a negative one included, throws std::out_of_range. A second
    // handler for a type replaces the first.
    FHandlers.at(static_cast<size_t>(logBoxType)) = std::move(handler);
}

std::shared_ptr<TTreeNodeData> TMonitorRing::ObjectOf(const TStringItem& item) const {
    const auto all = AllObjects();
    auto candidate = item.Subject<TTreeNodeData>();
    // An object that has left the all-objects list by the time its entry is handled counts as
    // none.
    if (!candidate || !all || !all->Contains(candidate.get())) return nullptr;
    return candidate;
}

TSelection TMonitorRing::CollectSelection() const {
    TSelection selection;
    const TObjectTable& table = FModel.Table;
    // With nothing selected the first selected index can be negative, and the cast below would
    // turn it into a huge one. The set holds the rows' objects and nodes, not their positions, so
    // it still fits after the rows have moved.
    if (table.SelectedCount() == 0) return selection;
    for (size_t at = static_cast<size_t>(table.FirstSelected()); at < table.Count(); ++at) {
        if (table.Row(at).Selected()) selection.insert(table.Row(at).Data());
    }
    return selection;
}

void TMonitorRing::LogLine(const TStringItem& item) {
    const int32_t type = item.LogBoxType();
    // The choice rests on the numeric order of the entry types: event types first, then frame
    // types, then modem types.
    TLogList& list = type <= lbErrorBalloon ? FModel.EventLog
                     : type <= lbFrameError ? FModel.FrameMonitor
                                            : FModel.ModemLog;
    list.SetCap(&list == &FModel.EventLog ? FProject.MaxLogCount : FProject.MaxFrameCount);
    // While the event log has the focus, the following of all three lists is left as it stands.
    if (FModel.Focus != TFocusedControl::EventLog) list.SetFollowNewest(true);
    list.Append({WriteTimeTextMs(item.TimeFix()), std::string(item.Text()), LogLineImage(type),
                 Weaken(item.Data())});
}

void TMonitorRing::ViewCommand(const std::shared_ptr<TTreeNodeData>& object,
                               std::optional<TXViewStyle> style, TRun& run) {
    run.Pending.clear();
    run.PendingSet.clear();
    TSelection selection = CollectSelection();
    if (object) {
        const auto group = object->List();
        if (TTreeNode* node = group ? group->Node() : nullptr) FModel.Tree.Select(node);
        selection.clear();
    }
    if (style) {
        if (const auto current = ViewList(XViewStyle())) {
            if (XViewStyle() != vsSelected) current->SetExpanded(false);
        }
        SetXViewStyle(*style);
    }
    FRefresh.Rebuild(selection);
    if (!object) return;
    const ptrdiff_t row = FModel.Table.IndexOf(object.get());
    if (row < 0) return;
    FModel.Table.SetSelected(static_cast<size_t>(row), true);
    FModel.Table.SetFocusedRow(row);
    FModel.Table.SetShownRow(row);
    FModel.Table.Notify();
}

void TMonitorRing::StreamListUpdate(const TStringItem& item) {
    const auto object = item.Subject<TTreeNodeData>();
    if (!object) return;
    const std::string_view text = item.Text();
    const auto group = object->List();
    // While the object's group is expanded, entries add the object to filter lists but do not
    // remove it, so it can be in the active and the unactive list at once.
    const bool expanded = group && group->Expanded();
    const bool internal = HasAttached(object->Intern());
    const bool external = HasAttached(object->Extern());
    const auto add = [&object](TXViewStyle style) {
        if (const auto list = ViewList(style)) list->Add(object);
    };
    const auto remove = [&object](TXViewStyle style) {
        if (const auto list = ViewList(style)) list->Remove(object.get());
    };
    if (text == logbox::kAddToInternLists) {
        add(vsInternalActive);
        add(vsAnyConnection);
        if (external) add(vsBothConnection);
    } else if (text == logbox::kDelFromInternLists) {
        if (!expanded) {
            remove(vsInternalActive);
            remove(vsBothConnection);
            // The object stays under any connection while its other side is attached. With an
            // external stream left, it leaves the internal and the both lists only.
            if (!external) remove(vsAnyConnection);
        }
        // MarkAsUnknown is asked only when no external stream is left; if it answers true, the
        // object is destroyed instead of refreshed.
        if (external || !object->MarkAsUnknown())
            object->Refresh({}, 0);
        else
            object->Destroy();
    } else if (text == logbox::kAddToExternLists) {
        if (object->InternPortMode() == ipmWithExternal) object->SetInternPortListened(true);
        if (!expanded) {
            remove(vsUnactive);
            remove(vsBleachedUnactive);
        }
        add(vsExternalActive);
        if (object->BrushingColor() != clWindow) add(vsBgColorActive);
        add(vsAnyConnection);
        if (internal) add(vsBothConnection);
    } else if (text == logbox::kDelFromExternLists) {
        if (object->InternPortMode() == ipmWithExternal) object->SetInternPortListened(false);
        add(vsUnactive);
        if (object->BrushingColor() == clWindow) add(vsBleachedUnactive);
        if (!expanded) {
            remove(vsExternalActive);
            remove(vsBothConnection);
            // Removed without asking for the colour, so a colour changed since the object was
            // added leaves no stale member behind.
            remove(vsBgColorActive);
            if (!internal) remove(vsAnyConnection);
        }
        if (!internal && object->MarkAsUnknown()) object->Destroy();
    }
}

void TMonitorRing::Handle(const TStringItem& item, TRun& run) {
    const int32_t type = item.LogBoxType();
    switch (type) {
        case lbInfo:
        case lbError:
            LogLine(item);
            break;
        case lbNotice:
        case lbErrorBalloon:
            LogLine(item);
            if (FProject.BalloonEnabled && !FModel.Visible)
                FModel.TrayIcon.ShowBalloon(std::string(item.Text()), type == lbErrorBalloon);
            break;
        case lbFrameToObject:
        case lbFrameFromObject:
        case lbFrameInfo:
        case lbFrameError:
        case lbModemSent:
        case lbModemReceived:
        case lbModemInfo:
        case lbModemError:
            LogLine(item);
            break;
        case lbBalloonInfo:
        case lbBalloonError:
            if (!FModel.Visible)
                FModel.TrayIcon.ShowBalloon(std::string(item.Text()), type == lbBalloonError);
            break;
        case lbTableCommand:
            if (item.Text().empty())
                run.Rebuild = true;
            else
                ViewCommand(item.Text() == logbox::kSelectObject ? ObjectOf(item) : nullptr,
                            TextViewStyle(item.Text()), run);
            break;
        case lbSelectObject:
            ViewCommand(ObjectOf(item), vsSelected, run);
            break;
        case lbChangeViewStyle:
            if (const auto* request = std::get_if<TViewStyleRequest>(&item.Data()))
                ViewCommand(nullptr, request->Style, run);
            break;
        case lbRowRefresh:
            if (auto object = item.Subject<TTreeNodeData>()) {
                if (run.PendingSet.insert(object.get()).second)
                    run.Pending.push_back(std::move(object));
            }
            break;
        case lbStreamReport:
            StreamListUpdate(item);
            break;
        case lbProjectChanged:
            run.ProjectChanged = true;
            break;
        case lbSelectedLabelExpired:
            FModel.SelectObjectLabel.Color = clBlack;
            break;
        case lbModemEvent:
        case lbManagerCommand:
        case lbLinkWithoutReply:
        case lbRequestFinished:
        case lbManagerOpened:
        case lbManagerClosed:
            if (const THandler& handler = FHandlers[static_cast<size_t>(type)]) handler(item);
            break;
        default:
            break;
    }
}

void TMonitorRing::Rebuild(TRun& run) {
    run.Pending.clear();
    run.PendingSet.clear();
    // This stage makes Run restart the program if the rebuild throws; auto save is switched off
    // before the exception goes on to it.
    run.Stage = lbTableCommand;
    try {
        FRefresh.Rebuild(CollectSelection());
    } catch (...) {
        FProject.SetAutoSaveProject(false);
        throw;
    }
    run.Stage = -2;
    // Done after the first successful rebuild only, so a top item collapsed later stays collapsed.
    if (!FModel.OneTimesToExpandTopItem) {
        if (TTreeNode* top = FModel.Tree.Top()) top->SetExpanded(true);
        FModel.OneTimesToExpandTopItem = true;
    }
    // The write follows the rebuild, whose group pass has by then brought object paths in line
    // with the tree. A failure here is reported but does not restart the program.
    if (run.ProjectChanged) {
        run.Stage = lbProjectChanged;
        // Without the administrator level the project is not written, and that is no failure.
        if (!FProject.WriteProject({}) && FProject.AdminLevel())
            throw std::runtime_error("the project was not written");
    }
}

void TMonitorRing::FillStatusBar() {
    TStatusBar& bar = FModel.StatusBar;
    bar.SetPanelText(0, FormatText("Всего объектов - %d ", ViewCount(vsTotal)));
    bar.SetPanelText(1, FormatText("Активных - %d ", ViewCount(vsExternalActive)));
    bar.SetPanelText(2, FormatText("Неизвестных - %d ", ViewCount(vsUnknown)));
    bar.SetPanelText(3, FormatText("В очереди дозвона - %d ", ViewCount(vsMarkPhoneBook)));
    bar.SetPanelText(4, FormatText("В состоянии идентификации - %d", FHost.AuthorizedCount()));
    bar.SetPanelText(5, FormatText("Потоков - %d", FHost.ThreadCount()));
}

void TMonitorRing::Run() {
    const auto server = ServerController();
    if (!server) return;
    // Until the server controller and all these lists exist, the run ends before taking anything,
    // and the entries wait in the box.
    for (int style = vsSelected; style < kViewStyleCount; ++style) {
        if (!ViewList(static_cast<TXViewStyle>(style))) return;
    }
    TRun run;
    try {
        while (const auto item = FBox.ExtractFirst()) {
            // Set before the entry is handled, so the report names the type that failed. The
            // entries behind it stay in the box for the next run.
            run.Stage = item->LogBoxType();
            Handle(*item, run);
        }
        // A project change forces a rebuild too. Rebuild empties the pending rows, so the refresh
        // below is then skipped.
        if (run.ProjectChanged || run.Rebuild) Rebuild(run);
        if (!run.Pending.empty()) {
            run.Stage = lbRowRefresh;
            for (const auto& object : run.Pending) FRefresh.RefreshRow(*object);
            run.Pending.clear();
        }
        run.Stage = -3;
        if (FModel.Visible) {
            FillStatusBar();
            RefreshFrameMonitorHeader(FModel);
        }
        run.Stage = -4;
        // The modem rows get their selection first, because the command states depend on the modem
        // chosen there.
        FModel.ModemRows.EnsureSelection();
        ComputeCommandStates(FModel, FProject, server->Mode(), FHost.DefaultModem());
    } catch (...) {
        // The number is an entry type or a step of the run: -2 follows a rebuild, -3 is the status
        // bar and -4 the command states.
        const std::string text = FormatText(kFailureText, run.Stage);
        AddToLogBox(text, lbError);
        AddToLogBox(text, lbModemError);
        AddToLogBox(text, lbFrameError);
        if (run.Stage == lbTableCommand) FHost.RestartApplication();
    }
}

}  // namespace identsrv
