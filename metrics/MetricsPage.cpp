/*
 * Renders the metrics page into one string buffer that is handed to a sink in parts. Write puts
 * the server-wide series in the buffer first; with perObject, ObjectSeries goes on in the same
 * buffer, sends and empties it whenever it is full, and leaves the rest for Write to send. The
 * object values are copied into rows before the first object line is written, so the families
 * agree with each other however long the client takes. A sink that returns false ends the page,
 * and that result is passed up to the caller.
 */
#include "metrics/MetricsPage.h"

#include <unordered_map>
#include <vector>

#include "metrics/Exposition.h"
#include "platform/Process.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/TrafficCounters.h"

namespace identsrv {

namespace {

// The position in this list ties three things together: the type, its name in the next array and
// its slot in TServerGauges::Connections. All three must keep the same order.
constexpr std::array<TConnectionType, 4> kConnectionTypes = {ctUndefine, ctInternal, ctExternal,
                                                             ctManager};
constexpr std::array<const char*, 4> kConnectionTypeNames = {"undefined", "internal", "external",
                                                             "manager"};
// Sets the order in which the sides appear on the page. The per-object arrays are indexed by the
// enum value itself, not by the position here.
constexpr std::array<TTrafficSide, kTrafficSideCount> kSides = {TTrafficSide::External,
                                                                TTrafficSide::Internal};

uint64_t Count(TXViewStyle style) {
    return static_cast<uint64_t>(ViewCount(style));
}

// One object's labels and values, taken once for all of its series.
struct TObjectRow {
    // The pairs without braces, such as id="7",port="5001", so that further labels can be added
    // after a comma.
    std::string Labels;
    bool Online = false;
    TObjectCountersSnapshot Counters;
};

// Objects may share an identifier and a port (every new object has the default identifier until
// it is given one); a page with two series of the same labels would be refused whole, so the
// second and later objects of a pair get a label "copy" with their number, in list order.
std::vector<TObjectRow> ObjectRows() {
    const auto all = AllObjects();
    // Without an object list there are no rows; the families then still get their help and type
    // lines.
    if (!all) return {};
    const auto objects = all->Snapshot();
    std::vector<TObjectRow> rows(objects.size());
    std::unordered_map<std::string, uint32_t> seen;
    seen.reserve(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        const TTreeNodeData& object = *objects[i];
        // TLabel holds only views, so both texts stay in locals until AppendLabels has copied
        // them.
        const std::string id = object.ID().ID();
        const std::string port = std::to_string(object.Port());
        AppendLabels(rows[i].Labels, {{"id", id}, {"port", port}});
        // The key is the label text before any copy label is added. Three objects with id 7 and
        // port 5001 get the plain labels, then copy="2", then copy="3". The numbers follow the
        // list order, so they can shift when an earlier object of the pair goes.
        if (const uint32_t copy = ++seen[rows[i].Labels]; copy > 1)
            AppendLabels(rows[i].Labels.append(","), {{"copy", std::to_string(copy)}});
        rows[i].Online = object.Extern().Connected();
        rows[i].Counters = object.Counters().Snapshot();
    }
    return rows;
}

}  // namespace

TMetricsPage::TMetricsPage(TGauges gauges, int64_t startMs)
    : FGauges(std::move(gauges)), FStartMs(startMs) {}

bool TMetricsPage::Write(bool perObject, const TSink& sink) const {
    std::string out;
    // The slack lets a part run past kPartSize by the last lines written, usually without a new
    // allocation.
    out.reserve(kPartSize + 4096);
    ServerSeries(out);
    // The server series are still in the buffer here and go out together with the first object
    // lines.
    if (perObject && !ObjectSeries(out, sink)) return false;
    // The buffer is empty when the last row happened to fill a part, and then there is nothing
    // left to send.
    return out.empty() || sink(out);
}

std::string TMetricsPage::Build(bool perObject) const {
    std::string page;
    // This sink never refuses a part, so the result of Write carries no news and is dropped.
    Write(perObject, [&page](std::string_view part) {
        page.append(part);
        return true;
    });
    return page;
}

void TMetricsPage::ServerSeries(std::string& out) const {
    // Taken once, so all gauges of a page come from the same call. With no gauge function set,
    // they read as zero and the server as not running.
    const TServerGauges gauges = FGauges ? FGauges() : TServerGauges{};
    const TServerCounters& counters = ServerCounters();
    TExpositionWriter page(out);

    page.Family("identsrv_server_running", "gauge",
                "1 while the server accepts and relays connections, 0 otherwise.");
    // With an empty label list the sample is just the name and the value, without braces.
    page.Sample({}, gauges.Running ? 1 : 0);
    page.Family("identsrv_sites_known", "gauge", "Objects in the registry.");
    page.Sample({}, Count(vsTotal));
    page.Family("identsrv_sites_online", "gauge",
                "Objects whose communicator or modem line is connected.");
    page.Sample({}, Count(vsExternalActive));
    page.Family("identsrv_sites_unknown", "gauge",
                "Objects made for unknown communicators and not moved to a group since.");
    page.Sample({}, Count(vsUnknown));
    page.Family("identsrv_sites_call_queue", "gauge", "Objects waiting in the call queue.");
    page.Sample({}, Count(vsMarkPhoneBook));

    page.Family("identsrv_connections", "gauge", "Open connections by type.");
    for (size_t i = 0; i < kConnectionTypes.size(); ++i)
        page.Sample({{"type", kConnectionTypeNames[i]}}, gauges.Connections[i]);
    page.Family("identsrv_connections_accepted_total", "counter", "Connections accepted by type.");
    for (size_t i = 0; i < kConnectionTypes.size(); ++i)
        page.Sample({{"type", kConnectionTypeNames[i]}}, counters.Accepted(kConnectionTypes[i]));
    page.Family("identsrv_identifying", "gauge", "Identification requests in flight.");
    page.Sample({}, gauges.Identifying);
    page.Family("identsrv_identifications_total", "counter",
                "Communicator connections linked to their object.");
    page.Sample({}, counters.Identifications());
    page.Family("identsrv_refusals_total", "counter",
                "Connections refused or ended by the server, by reason.");
    // Every reason is written even while its count is 0, so each series exists before its first
    // event. The per-object family below leaves zeros out instead.
    for (size_t reason = 0; reason < kRefusalCount; ++reason) {
        const auto refusal = static_cast<TRefusal>(reason);
        page.Sample({{"reason", RefusalName(refusal)}}, counters.Refusals(refusal));
    }
    page.Family("identsrv_received_bytes_total", "counter",
                "Bytes received on object connections, by side.");
    for (const TTrafficSide side : kSides)
        page.Sample({{"side", TrafficSideName(side)}}, counters.Received(side));
    page.Family("identsrv_sent_bytes_total", "counter",
                "Bytes sent on object connections, by side.");
    for (const TTrafficSide side : kSides)
        page.Sample({{"side", TrafficSideName(side)}}, counters.Sent(side));
    page.Family("identsrv_modem_calls_total", "counter",
                "Modem calls by kind and by the modem's final answer.");
    // Each pair of kind and result makes its own series, so the family has twice kCallResultCount
    // lines, zeros included.
    for (const TCallKind kind : {TCallKind::Voice, TCallKind::Data}) {
        for (size_t result = 0; result < kCallResultCount; ++result) {
            page.Sample({{"kind", CallKindName(kind)}, {"result", CallResultName(result)}},
                        counters.Calls(kind, result));
        }
    }
    page.Family("identsrv_messenger_queue_depth", "gauge",
                "Requests to communicators waiting to be sent.");
    page.Sample({}, gauges.MessengerQueued);
    page.Family("identsrv_messenger_waiting", "gauge",
                "Requests to communicators sent and waiting for their replies.");
    page.Sample({}, gauges.MessengerWaiting);
    page.Family("identsrv_log_box_backlog", "gauge",
                "Events posted for the main thread and not yet taken.");
    page.Sample({}, gauges.LogBoxBacklog);

    const TProcessResources resources = ProcessResources();
    page.Family("process_open_fds", "gauge", "Open file descriptors.");
    page.Sample({}, resources.OpenFiles);
    page.Family("process_max_fds", "gauge", "The limit of open file descriptors.");
    page.Sample({}, resources.MaxFiles);
    page.Family("process_resident_memory_bytes", "gauge", "Resident memory in bytes.");
    page.Sample({}, resources.ResidentBytes);
    page.Family("process_start_time_seconds", "gauge",
                "Start time of the process since the epoch in seconds.");
    page.SampleMs({}, FStartMs);
}

bool TMetricsPage::ObjectSeries(std::string& out, const TSink& sink) const {
    // The rows stay in memory for the whole page; only the text is sent in parts. Each family
    // below walks all of them, because the format wants the lines of one family together.
    const std::vector<TObjectRow> rows = ObjectRows();
    // The writer appends to the buffer that is emptied between parts. It keeps its own copy of the
    // family name, so a family can go on in the next part without repeating its header.
    TExpositionWriter page(out);
    std::string labels;
    bool going = true;
    // Each row's lines of a family, the part handed on whenever it is full.
    const auto eachRow = [&](const auto& lines) {
        for (const TObjectRow& row : rows) {
            // After a refusal the remaining families still run through, but without any rows. The
            // headers they add are never sent, since the false result makes Write return at once.
            if (!going) return;
            lines(row);
            // Checked after a row's lines, so a part ends on a whole line and may exceed kPartSize
            // by those lines and the headers before them.
            if (out.size() >= kPartSize) {
                going = sink(out);
                // Emptying the buffer keeps its capacity for the next part. The view given to the
                // sink ends here, so a sink must copy what it wants to keep.
                out.clear();
            }
        }
    };
    // Writes one counter family with all rows for the first side, then all rows for the second.
    // The values function picks the array of the snapshot that is indexed by side.
    const auto bySide = [&](const char* name, const char* help, const auto& values) {
        page.Family(name, "counter", help);
        for (const TTrafficSide side : kSides) {
            // Built once per side instead of once per row. It can start with a comma because a
            // row's labels are never empty, and the side name goes in unescaped.
            const std::string suffix = std::string(",side=\"") + TrafficSideName(side) + "\"";
            eachRow([&](const TObjectRow& row) {
                labels.assign(row.Labels).append(suffix);
                page.Sample(labels, values(row.Counters)[static_cast<size_t>(side)]);
            });
        }
    };
    page.Family("identsrv_object_online", "gauge",
                "1 while the object's communicator or modem line is connected.");
    eachRow([&](const TObjectRow& row) { page.Sample(row.Labels, row.Online ? 1 : 0); });
    bySide("identsrv_object_received_bytes_total", "Bytes received from the object's side.",
           [](const TObjectCountersSnapshot& c) { return c.Received; });
    bySide("identsrv_object_sent_bytes_total", "Bytes sent to the object's side.",
           [](const TObjectCountersSnapshot& c) { return c.Sent; });
    bySide("identsrv_object_connections_total", "Connections the object's side took.",
           [](const TObjectCountersSnapshot& c) { return c.Connections; });
    page.Family("identsrv_object_identifications_total", "counter",
                "Times the object's communicator was identified.");
    eachRow([&](const TObjectRow& row) { page.Sample(row.Labels, row.Counters.Identifications); });
    page.Family("identsrv_object_refusals_total", "counter",
                "Connections of the object refused or ended by the server, by reason; reasons "
                "that never happened are left out.");
    eachRow([&](const TObjectRow& row) {
        for (size_t reason = 0; reason < kRefusalCount; ++reason) {
            // Leaving zeros out keeps the page small: an object refused for two reasons adds two
            // lines, not kRefusalCount.
            if (row.Counters.Refusals[reason] == 0) continue;
            labels.assign(row.Labels)
                .append(",reason=\"")
                .append(RefusalName(static_cast<TRefusal>(reason)))
                .append("\"");
            page.Sample(labels, row.Counters.Refusals[reason]);
        }
    });
    page.Family("identsrv_object_last_byte_timestamp_seconds", "gauge",
                "When the object's communicator last sent a byte, seconds since the epoch; 0: "
                "not since the start.");
    // A time of 0 comes out as 0.000, which the help text explains as no byte since the start.
    eachRow([&](const TObjectRow& row) { page.SampleMs(row.Labels, row.Counters.LastByteMs); });
    page.Family("identsrv_object_last_identification_timestamp_seconds", "gauge",
                "When the object's communicator was last identified, seconds since the epoch; 0: "
                "not since the start.");
    eachRow([&](const TObjectRow& row) {
        page.SampleMs(row.Labels, row.Counters.LastIdentificationMs);
    });
    // True also while text is left in the buffer; Write sends that as the last part.
    return going;
}

}  // namespace identsrv
