#include "events/ReplyProcessing.h"

#include <utility>

#include "events/GroupObjConfig.h"
#include "platform/FormatText.h"
#include "platform/TextForms.h"
#include "protocol/CheckSum.h"
#include "protocol/CommunicatorReplies.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

namespace {

// An old comment that stands for none.
bool EmptyComment(const std::string& comment) {
    // Comments are kept with their quotes, so one without text still has characters in it. A
    // string of length zero is not matched here; NewComment copes with it by testing old itself.
    return comment == "\"\"" || comment == "\" \"" || comment == "\" \",";
}

}  // namespace

TReplyProcessing::TReplyProcessing(const TGroupObjConfig& config) : FConfig(config) {}

void TReplyProcessing::ApplyQueryReply(TTreeNodeData& object, std::string_view received,
                                       std::string& info, std::string& meter) const {
    TQueryReply reply = DecodeQueryReply(received);
    // A number with a control character inside is not taken: it would break the manager's item
    // lines and the modem's dial command.
    if (reply.Phone0 && !HoldsControlCharacter(*reply.Phone0))
        object.PhoneBook().SetPhone0(*reply.Phone0);
    if (reply.Phone1 && !HoldsControlCharacter(*reply.Phone1))
        object.PhoneBook().SetPhone1(*reply.Phone1);
    // The base station's name is the communicator's own text: in the comment, which the project
    // file keeps on one line, its control characters are written visibly.
    info = EscapeControlCharacters(reply.Info);
    meter = EscapeControlCharacters(reply.Meter);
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
    // The length is tested first, so a reply of another size fails without a checksum calculation.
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
    // This branch serves every request id, but only a CSD test logs a verdict here.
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
    // An answered query leaves the stream open for further requests; an answered CSD test closes
    // it.
    if (unit.Id() == uidQuery)
        QueryFinished(unit, *object);
    else if (unit.Id() == uidCSDTest)
        CSDTestFinished(unit, object, stream);
}

}  // namespace identsrv
