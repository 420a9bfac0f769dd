#include "events/ReplyProcessing.h"

#include <array>
#include <map>
#include <utility>

#include "events/GroupObjConfig.h"
#include "platform/Encoding.h"
#include "platform/FormatText.h"
#include "protocol/CheckSum.h"
#include "protocol/DeviceCommands.h"
#include "protocol/PacketString.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

namespace {

// Model names by family and code.
const std::map<std::pair<uint8_t, uint8_t>, const char*>& ModelTexts() {
    static const std::map<std::pair<uint8_t, uint8_t>, const char*> texts{
        {{0, 0x00}, "GSM-коммуникатор базовый, "},
        {{0, 0x04}, "GSM-коммуникатор 4, "},
        {{0, 0x05}, "GSM-коммуникатор 5, "},
        {{0, 0x06}, "GSM-коммуникатор 6, "},
        {{0, 0x07}, "GSM-коммуникатор 7, "},
        {{0, 0x10}, "GSM-коммуникатор с RS-485, "},
        {{0, 0x11}, "GSM-коммуникатор с RS-485 и RS-232, "},
        {{0, 0x12}, "GSM-коммуникатор с двумя RS-485, "},
        {{0, 0x20}, "GPRS-коммуникатор, "},
        {{0, 0x21}, "GPRS-коммуникатор с RS-232, "},
        {{0, 0x22}, "GPRS-коммуникатор с двумя интерфейсами, "},
        {{0, 0x28}, "GPRS-коммуникатор с резервным каналом, "},
        {{0, 0x29}, "GPRS-коммуникатор с резервным каналом и RS-232, "},
        {{0, 0x2A}, "GPRS-коммуникатор с резервным каналом и двумя интерфейсами, "},
        {{0, 0x30}, "3G-коммуникатор, "},
        {{0, 0x31}, "3G-коммуникатор с RS-232, "},
        {{0, 0x32}, "3G-коммуникатор с двумя интерфейсами, "},
        {{0, 0x33}, "3G-коммуникатор с резервным каналом, "},
        {{1, 0x04}, "Встраиваемый модуль GSM 4, "},
        {{1, 0x05}, "Встраиваемый модуль GSM 5, "},
        {{1, 0x06}, "Встраиваемый модуль GSM 6, "},
        {{1, 0x07}, "Встраиваемый модуль GSM 7, "},
        {{1, 0x10}, "Встраиваемый модуль GSM с RS-485, "},
        {{1, 0x11}, "Встраиваемый модуль GSM с RS-485 и RS-232, "},
        {{1, 0x12}, "Встраиваемый модуль GSM с двумя RS-485, "},
        {{1, 0x20}, "GPRS-коммуникатор, "},
        {{1, 0x21}, "Встраиваемый модуль GPRS с RS-232, "},
        {{1, 0x22}, "Встраиваемый модуль GPRS с двумя интерфейсами, "},
        {{1, 0x28}, "Встраиваемый модуль GPRS с резервным каналом, "},
        {{1, 0x29}, "Встраиваемый модуль GPRS с резервным каналом и RS-232, "},
        {{1, 0x2A}, "Встраиваемый модуль GPRS с резервным каналом и двумя интерфейсами, "},
        {{2, 0x04}, "Ethernet-модем, "},
        {{2, 0x10}, "Ethernet-модем с RS-485, "},
        {{2, 0x20}, "Ethernet-модем с GPRS-резервом, "},
        {{2, 0x28}, "Ethernet-модем с GPRS-резервом и RS-232, "},
    };
    return texts;
}

constexpr std::array<const char*, 3> kFamilyFallbacks{
    "GSM-коммуникатор неизвестной модели, ",
    "Встраиваемый модуль неизвестной модели, ",
    "Ethernet-модем неизвестной модели, ",
};

std::string HexByte(char byte) {
    return FormatText("%02X", static_cast<unsigned>(static_cast<uint8_t>(byte)));
}

// "V01.02.0A": bytes 2, 3 and 4 of an element.
std::string VersionText(std::string_view element) {
    return "V" + HexByte(element[1]) + "." + HexByte(element[2]) + "." + HexByte(element[3]);
}

// An old comment that stands for none.
bool EmptyComment(const std::string& comment) {
    return comment == "\"\"" || comment == "\" \"" || comment == "\" \",";
}

}  // namespace

std::string CommunicatorModelText(uint8_t family, uint8_t code) {
    const auto& texts = ModelTexts();
    if (const auto found = texts.find({family, code}); found != texts.end()) return found->second;
    if (family < kFamilyFallbacks.size()) return kFamilyFallbacks[family];
    return "???????????";
}

TReplyProcessing::TReplyProcessing(const TGroupObjConfig& config) : FConfig(config) {}

void TReplyProcessing::ApplyQueryReply(TTreeNodeData& object, std::string_view received,
                                       std::string& info, std::string& meter) const {
    const auto reply = TPacketString::CreateResponse(received, false);
    if (!reply->FullPacket()) return;
    int communicatorReplies = 0;
    int meterReplies = 0;
    std::string address;
    for (const std::string& element : reply->Items()) {
        if (element.empty() || !VerifyCheckSum(element, ctsCrc16Modbus)) continue;
        if (element.front() == device::kCommunicatorMark) {
            const int k = communicatorReplies++;
            if (element.size() <= 4) continue;
            const std::string payload = Cp1251ToUtf8(element.substr(1, element.size() - 3));
            switch (k) {
                case 1:
                    object.PhoneBook().SetPhone0(payload);
                    break;
                case 2:
                    object.PhoneBook().SetPhone1(payload);
                    break;
                case 3:
                    if (element.size() >= 11)
                        info = CommunicatorModelText(static_cast<uint8_t>(element[9]),
                                                     static_cast<uint8_t>(element[10]));
                    break;
                case 4:
                    info += VersionText(element) + "; ";
                    break;
                case 5:
                    info += "'" + payload + "';";
                    break;
                default:
                    break;
            }
        } else {
            const int m = meterReplies++;
            if (m == 0) {
                address = element.size() == 4 && element[1] == 0
                              ? " 'Адр=" + std::to_string(static_cast<uint8_t>(element[0])) + "'"
                              : std::string();
            } else if (m == 1) {
                meter = (element.size() == 6 ? VersionText(element) : std::string()) + address;
            }
        }
    }
}

std::string TReplyProcessing::NewComment(const std::string& oldComment, const std::string& info,
                                         const std::string& meter) const {
    std::string old = FConfig.ClearComment || EmptyComment(oldComment) ? std::string() : oldComment;
    if (!old.empty()) old += ",";
    return old + "\"" + FConfig.CommentTemplate + info + meter + "\"";
}

void TReplyProcessing::QueryFinished(const TUserDataUnit& unit, TTreeNodeData& object) const {
    std::string info;
    std::string meter;
    ApplyQueryReply(object, unit.RecievedStr(), info, meter);
    object.SetCommaText(NewComment(object.CommaText(), info, meter));
    if (!object.MarkAsUnknown()) AddToLogBox({}, lbProjectChanged);
}

void TReplyProcessing::CSDTestFinished(const TUserDataUnit& unit,
                                       const std::shared_ptr<TTreeNodeData>& object,
                                       TIOStream& stream) const {
    const std::string& received = unit.RecievedStr();
    const bool passed = received.size() == 4 && VerifyCheckSum(received, ctsCrc16Modbus);
    const std::string name = object->Name();
    if (passed) {
        AddToLogBox(FormatText("Тестирование режима CSD прошло УСПЕШНО: %s", name.c_str()),
                    lbModemInfo, object);
    } else {
        AddToLogBox(FormatText("Тестирование режима CSD прошло НЕУДАЧНО: %s", name.c_str()),
                    lbModemError, object);
    }
    object->SetTestCSDMode(false);
    stream.Close(scServerInit);
}

void TReplyProcessing::Finished(const TUserDataUnit& unit,
                                const std::shared_ptr<TTreeNodeData>& object, TIOStream& stream) {
    if (unit.Mode() != uduREADY) {
        if (unit.Id() == uidCSDTest) {
            AddToLogBox(
                FormatText("Тестирование режима CSD прошло НЕУДАЧНО: %s", object->Name().c_str()),
                lbModemError, object);
        }
        object->SetTestCSDMode(false);
        stream.Close(scServerInit);
        return;
    }
    if (unit.Id() == uidQuery)
        QueryFinished(unit, *object);
    else if (unit.Id() == uidCSDTest)
        CSDTestFinished(unit, object, stream);
}

}  // namespace identsrv
