#include "events/GroupObjConfig.h"

#include "console/model/ObjectTable.h"
#include "platform/Encoding.h"
#include "platform/LocalTime.h"
#include "platform/TextForms.h"
#include "project/ProjectFile.h"
#include "protocol/DeviceCommands.h"
#include "protocol/PacketString.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

namespace {

// The next number and its width from the start text: an integer gives itself and the text's
// length; anything else 1 with width 4.
void NumberingOf(const std::string& start, int64_t& next, size_t& width) {
    // A start text of 10 gives next 10 and width 2, so the names end in 10, 11, 12.
    if (const auto value = ReadInt64(start)) {
        next = *value;
        width = start.size();
    } else {
        next = 1;
        width = 4;
    }
}

std::string Numbered(int64_t number, size_t width) {
    // Zeros only fill up, and digits are never cut: 7 with width 4 gives 0007, while 12345 keeps
    // its five digits.
    std::string digits = std::to_string(number);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

}  // namespace

std::vector<std::string> TGroupObjConfig::QueryItems(const std::string& passwordBytes) const {
    std::vector<std::string> items;
    if (!QueryPhones && !QueryMeter && !QueryModelAndVersion && !QueryBaseStation) return items;
    if (QueryPhones || QueryModelAndVersion || QueryBaseStation)
        items.push_back(OpenChannelPacket(passwordBytes));
    // An item that is not asked for is replaced by a filler, so the others keep their places. With
    // only QueryPhones set the list has six items: the open-channel packet, two phone requests and
    // three fillers. With only QueryMeter set it has seven: five fillers and the two meter
    // requests.
    const auto add = [&items](bool asked, std::initializer_list<std::string_view> asks) {
        for (const std::string_view ask : asks) items.emplace_back(asked ? ask : device::kFiller);
    };
    add(QueryPhones, {device::kFirstPhone, device::kSecondPhone});
    add(QueryModelAndVersion, {device::kIdentificationRequest, device::kVersion});
    add(QueryBaseStation, {device::kBaseStation});
    if (QueryMeter) {
        items.emplace_back(device::kMeterAddress);
        items.emplace_back(device::kMeterVersion);
    }
    return items;
}

void TGroupObjConfig::Apply(const TObjectTable& table, TUserDataMessenger& messenger,
                            TCSRProjectFile& project) const {
    int64_t next = 1;
    size_t width = 4;
    // The running number lives in this call alone; the next Apply starts from FirstNumber again.
    NumberingOf(FirstNumber, next, width);
    bool renamed = false;
    const std::string userPassword = UserPassword();
    for (size_t row = 0; row < table.Count(); ++row) {
        const TTableRow& shown = table.Row(row);
        if (!shown.Selected() || shown.Kind != rkObject || !shown.Object()) continue;
        const auto& object = shown.Object();
        if (Rename && !NameTemplate.empty()) {
            // The number advances only for rows that are renamed, so skipped rows leave no gaps.
            object->SetName(NameTemplate + Numbered(next++, width));
            renamed = true;
        }
        // A user password other than the default takes precedence over the password of each
        // object.
        const std::string password =
            userPassword != TIDData::kDefaultPassword ? userPassword : object->ID().Password();
        const std::vector<std::string> items = QueryItems(Utf8ToCp1251(password));
        if (!items.empty() && object->Extern().TypeIOStream() != tioNoObject) {
            messenger.AddPacketInQueue(items, uidQuery, project.ServerReadTimeOut,
                                       ObjectStream(object, object->Extern()));
        }
        if (SyncMeterClock) {
            // The clock is read for each object, so a long table does not send later meters the
            // time of the first row.
            const TSystemTime now = DaysToSystemTime(Now());
            messenger.AddInQueue(MeterClockPacket(now.Hour, now.Minute, now.Second), uidMessage,
                                 TReplyForm::Text, 0, ObjectStream(object, object->Extern()));
        }
        object->Refresh({}, 0);
    }
    // Only new names mark the project as changed; queries and clock settings alone do not.
    if (renamed) project.SetChangeData(true);
}

}  // namespace identsrv
