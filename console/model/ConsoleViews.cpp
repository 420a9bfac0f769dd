#include "console/model/ConsoleViews.h"

#include <string>
#include <string_view>
#include <variant>

#include "console/model/ModemConsole.h"
#include "modem/ModemCtrl.h"
#include "platform/Overloaded.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "server/ContextInfo.h"

namespace identsrv {

namespace {

constexpr uint32_t kLabelHighlightMs = 600;

// The tree node of an object's group; null when it has none.
TTreeNode* GroupNodeOf(const TTreeNodeData& object) {
    const auto list = object.List();
    return list ? list->Node() : nullptr;
}

}  // namespace

TConsoleViews::TConsoleViews(TConsoleModel& model) : FModel(model) {}

void ForgetMonitoredObject(TConsoleModel& model) {
    SetMonitoredObject(nullptr);
    model.SelectObjectLabel = {};
    RefreshFrameMonitorHeader(model);
}

void TConsoleViews::SetViewStyle(TXViewStyle style) {
    AddToLogBox({}, lbChangeViewStyle, TViewStyleRequest{style});
}

void TConsoleViews::SelectObject(const std::shared_ptr<TTreeNodeData>& object) {
    AddToLogBox({}, lbSelectObject, object);
}

void TConsoleViews::RequestRefresh() {
    AddToLogBox({}, lbTableCommand);
}

void TConsoleViews::WindowShown() {
    FModel.Visible = true;
    RequestRefresh();
}

void TConsoleViews::ChooseMonitoredObject() {
    const ptrdiff_t selected = FModel.Table.FirstSelected();
    const TTableRow* row =
        selected < 0 ? nullptr : &FModel.Table.Row(static_cast<size_t>(selected));
    // The IsMonitored test keeps a repeated click on the same object from restarting the highlight
    // and posting another expiry.
    if (row && row->Kind == rkObject && row->Object() && !IsMonitored(row->Object().get())) {
        SetMonitoredObject(row->Object());
        FModel.SelectObjectLabel.Text =
            "Выбран объект - \"" + row->Object()->FullPathAndName() + "\"";
        FModel.SelectObjectLabel.Color = clBlue;
        AddToLogBoxDelayed({}, lbSelectedLabelExpired, kLabelHighlightMs);
        RefreshFrameMonitorHeader(FModel);
    }
    // Runs even when the monitored object did not change, so the modem console is told on each
    // call.
    if (FModems) FModems->MonitoredObjectChosen(MonitoredObject());
}

void TConsoleViews::LabelDoubleClicked() {
    const std::string& text = FModel.SelectObjectLabel.Text;
    const size_t path = text.find("\\\\");
    if (path == std::string::npos) return;
    // Relies on the label ending in a closing quote: a text ending in \\North\Pump" leaves Pump"
    // here, and pop_back then strips the quote. The empty check must come first, since pop_back on
    // an empty string is undefined.
    std::string name = text.substr(text.find_last_of('\\') + 1);
    if (name.empty()) return;
    name.pop_back();
    const auto all = AllObjects();
    if (const auto object = all ? all->FindName(name) : nullptr) SelectObject(object);
}

void TConsoleViews::FindAtLog(const TLogList& list, size_t row) {
    if (row >= list.Count()) return;
    // The visitor maps each kind of row data to an object; kinds without one fall to the generic
    // lambda and give null, which ends the search quietly.
    const auto object = std::visit(
        Overloaded{
            [](const std::shared_ptr<TTreeNodeData>& subject) { return subject; },
            [](const std::shared_ptr<TContextInfo>& context) { return context->Owner(); },
            [](const std::shared_ptr<TModemCtrl>& modem) { return modem->Owner(); },
            [](const auto&) { return std::shared_ptr<TTreeNodeData>(); },
        },
        Lock(list.Row(row).Data));
    // A shared pointer can keep an object alive after it has left the registry, so membership is
    // checked before it is selected.
    const auto all = AllObjects();
    if (object && all && all->Contains(object.get())) SelectObject(object);
}

void TConsoleViews::StatusBarDoubleClicked(int x) {
    TStatusPanelEdges edges{};
    int right = 0;
    for (size_t panel = 0; panel < edges.size(); ++panel) {
        right += FModel.StatusBar.Panel(panel).Width;
        edges[panel] = right;
    }
    StatusBarDoubleClicked(x, edges);
}

void TConsoleViews::StatusBarDoubleClicked(int x, const TStatusPanelEdges& rightEdges) {
    constexpr std::array<TXViewStyle, 4> kFilters{vsTotal, vsExternalActive, vsUnknown,
                                                  vsMarkPhoneBook};
    for (size_t panel = 0; panel < kFilters.size(); ++panel) {
        if (x < rightEdges[panel]) {
            SetViewStyle(kFilters[panel]);
            return;
        }
    }
}

// Outside the vsSelected view, a table row that shows the clicked node takes over selection, focus
// and scroll target. The refresh is requested in either case.
void TConsoleViews::TreeClicked() {
    TObjectTable& table = FModel.Table;
    if (XViewStyle() != vsSelected) {
        const ptrdiff_t found = table.IndexOf(FModel.Tree.Selected());
        if (found >= 0) {
            const ptrdiff_t previous = table.FirstSelected();
            // Deselecting must come before selecting: when both are the same row, the reverse
            // order would leave it unselected.
            if (previous >= 0) table.SetSelected(static_cast<size_t>(previous), false);
            table.SetSelected(static_cast<size_t>(found), true);
            table.SetFocusedRow(found);
            table.SetShownRow(found);
            table.Notify();
        }
    }
    RequestRefresh();
}

void TConsoleViews::TreeDoubleClicked() {
    SetViewStyle(vsSelected);
}

void TConsoleViews::TreeEnter() {
    // Only a node with children toggles, but the vsSelected view is requested for a leaf or an
    // empty selection too.
    if (TTreeNode* node = FModel.Tree.Selected(); node && !node->Children().empty())
        node->SetExpanded(!node->Expanded());
    SetViewStyle(vsSelected);
}

void TConsoleViews::SelectAllObjects() {
    TObjectTable& table = FModel.Table;
    for (size_t row = 0; row < table.Count(); ++row) {
        if (table.Row(row).Kind == rkObject) table.SetSelected(row, true);
    }
    table.Notify();
}

void TConsoleViews::SelectObjectsOfGroup() {
    const auto group = FocusedGroup();
    if (!group) return;
    TObjectTable& table = FModel.Table;
    for (size_t row = 0; row < table.Count(); ++row) {
        const auto& object = table.Row(row).Object();
        if (object && object->List() == group) table.SetSelected(row, true);
    }
    table.Notify();
}

std::shared_ptr<TTreeNodeDataList> TConsoleViews::FocusedGroup() const {
    const TObjectTable& table = FModel.Table;
    if (FModel.Focus == TFocusedControl::ObjectTable) {
        const ptrdiff_t selected = table.FirstSelected();
        if (selected < 0) return nullptr;
        const TTableRow& row = table.Row(static_cast<size_t>(selected));
        if (row.Object()) return row.Object()->List();
        if (row.Kind == rkGroup && row.Node()) return row.Node()->List();
    } else if (FModel.Focus == TFocusedControl::GroupTree && FModel.Tree.Selected()) {
        return FModel.Tree.Selected()->List();
    }
    return nullptr;
}

// Collects in row order without removing duplicates: an object reached through both its own row
// and its group's row is listed twice. A focus other than table or tree gives an empty result.
TSelectedObjects TConsoleViews::SelectedObjects(TParentRow parentRow, TFocusedControl focus) const {
    TSelectedObjects objects;
    const auto addGroup = [&objects](const TTreeNode* node) {
        if (!node || !node->List()) return;
        for (auto& object : node->List()->Snapshot()) objects.push_back(std::move(object));
    };
    const TObjectTable& table = FModel.Table;
    if (focus == TFocusedControl::ObjectTable && table.SelectedCount() > 0) {
        // The cast is valid because SelectedCount above zero means that a first selected row
        // exists.
        for (size_t row = static_cast<size_t>(table.FirstSelected()); row < table.Count(); ++row) {
            const TTableRow& shown = table.Row(row);
            if (!shown.Selected()) continue;
            if (shown.Kind == rkObject && shown.Object()) objects.push_back(shown.Object());
            if (shown.Kind == rkGroup) addGroup(shown.Node());
            if (shown.Kind == rkParent && parentRow == TParentRow::SelectedGroup)
                addGroup(FModel.Tree.Selected());
            if (shown.Kind == rkParent && parentRow == TParentRow::ParentGroup)
                addGroup(shown.Node());
        }
    }
    if (focus == TFocusedControl::GroupTree) addGroup(FModel.Tree.Selected());
    return objects;
}

void TConsoleViews::TableRowSelected(size_t row) {
    if (XViewStyle() == vsSelected || row >= FModel.Table.Count()) return;
    const TTableRow& shown = FModel.Table.Row(row);
    // An object row leads to its group's node, other rows to their own. An object without a group
    // gives null, and the tree keeps its selection.
    TTreeNode* node = shown.Object() ? GroupNodeOf(*shown.Object()) : shown.Node();
    if (node) FModel.Tree.Select(node);
}

TRowActivation TConsoleViews::TableRowActivated(size_t row) {
    if (row >= FModel.Table.Count()) return TRowActivation::None;
    const TTableRow& shown = FModel.Table.Row(row);
    switch (shown.Kind) {
        case rkObject:
            return TRowActivation::OpenObjectParameters;
        case rkGroup:
            FModel.Tree.Select(shown.Node());
            // Flips the flag on the group's list, whereas TreeEnter flips the one on the tree
            // node.
            shown.Node()->List()->SetExpanded(!shown.Node()->List()->Expanded());
            break;
        case rkParent:
            // Must be saved before Select moves the tree to the parent, or the node to return to
            // would be lost.
            FModel.PreviousSelectedNode = FModel.Tree.Selected();
            FModel.Tree.Select(shown.Node());
            break;
        default:
            break;
    }
    RequestRefresh();
    return TRowActivation::None;
}

void TConsoleViews::TableMouseDown(size_t row, bool rightButton) {
    if (row >= FModel.Table.Count()) return;
    if (rightButton) {
        FModel.Table.SetSelected(row, true);
        FModel.Table.SetFocusedRow(static_cast<ptrdiff_t>(row));
        FModel.Table.Notify();
    }
    // ChooseMonitoredObject goes by the first selected row, not by the row passed here. A right
    // click has already added its row to the selection; a left click relies on the selection as it
    // stands.
    if (FModel.Table.Row(row).Kind == rkObject) ChooseMonitoredObject();
}

}  // namespace identsrv
