/*
 * Handles the modem events that reach the main thread through the monitor ring. An entry carries
 * the modem as its subject, and the start of its text names the event. A data call ties the modem
 * to an object as its external stream, much as a network connection would be, and the end of the
 * call unties it. Port closing and status changes also refresh the signal lamps, for the default
 * modem only.
 */
#include "events/ModemEvents.h"

#include <chrono>
#include <thread>

#include "console/model/ModemConsole.h"
#include "events/LogBox.h"
#include "events/MonitorRing.h"
#include "events/UnknownCommunicators.h"
#include "platform/FormatText.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

namespace {

// A CSD test asks nothing: the meter behind the line speaks first.
constexpr uint32_t kCSDTestTimeOut = 3000;
constexpr std::chrono::milliseconds kCSDTestPause{500};

void PostTwice(const std::string& text, int32_t eventType, int32_t modemType) {
    AddToLogBox(text, eventType);
    AddToLogBox(text, modemType);
}

}  // namespace

TModemEvents::TModemEvents(TConsoleModel& model, TModemConsole& modems,
                           TServerController& controller, TUnknownCommunicators& unknown)
    : FModel(model), FModems(modems), FController(controller), FUnknown(unknown) {}

void TModemEvents::Install(TMonitorRing& ring) {
    ring.SetHandler(lbModemEvent, [this](const TStringItem& item) { Handle(item); });
}

void TModemEvents::Handle(const TStringItem& item) {
    const auto modem = item.Subject<TModemCtrl>();
    // An entry whose modem was cleared while it waited is dropped.
    if (!modem) return;
    const std::string_view text = item.Text();
    if (text.starts_with(logbox::kOnChangeCSD)) ChangeCSD(modem);
    if (text.starts_with(logbox::kOnChangeStatus)) ChangeStatus(*modem);
    if (text.starts_with(logbox::kClose)) ClosePort(*modem);
}

void TModemEvents::ChangeCSD(const std::shared_ptr<TModemCtrl>& modem) {
    // The entry says only that the mode changed; the modem is asked for the mode it has now.
    if (!modem->CSDMode()) {
        const auto owner = modem->Owner();
        // Only the call of this modem is let go; another modem's call on the object stays.
        if (owner && owner->Extern().IOStream() == modem) {
            PostTwice(FormatText(kCSDClosedText, owner->Name().c_str(), modem->ComIndex()), lbInfo,
                      lbModemInfo);
            owner->Extern().SetIOStream(nullptr);
        }
        return;
    }
    // A call that comes in while the server is not running is closed at once.
    if (FController.Mode() == smRun)
        ConnectCSD(modem);
    else
        modem->Close();
}

void TModemEvents::ConnectCSD(const std::shared_ptr<TModemCtrl>& modem) {
    const std::string phone = modem->CSDPhone();
    // The object is sought in three steps: the modem's present owner, then the caller's number,
    // then a new unknown object. An empty number is not looked up. If no unknown object can be
    // made, the error is posted and the call closed.
    std::shared_ptr<TTreeNodeData> object = modem->Owner();
    if (!object) {
        if (const auto all = AllObjects(); all && !phone.empty()) object = all->FindPhone(phone);
    }
    if (!object) {
        object = FUnknown.CreateUnknownObject(TIDData::kDefaultID, {});
        if (!object) {
            PostTwice(kNoPortForCSDCaller, lbError, lbModemError);
            modem->Close();
            return;
        }
        object->PhoneBook().SetPhone0(phone);
    }
    if (modem->Owner() != object) modem->SetOwnerAsFriend(object);
    object->Extern().SetIOStream(modem);
    PostTwice(FormatText(kCSDOpenedText, object->Name().c_str(), modem->ComIndex()), lbInfo,
              lbModemInfo);
    if (object->TestCSDMode()) {
        // The pause holds up the calling thread and is not part of the 3000 ms time-out, which
        // belongs to the request queued after it.
        std::this_thread::sleep_for(kCSDTestPause);
        FController.Messenger().AddInQueue({}, uidCSDTest, TReplyForm::Text, kCSDTestTimeOut,
                                           ObjectStream(object, object->Extern()));
    }
}

void TModemEvents::ChangeStatus(const TModemCtrl& modem) {
    // Other modems leave the lamps alone, and so does a default modem without a snapshot.
    if (FModems.GetModemDefault().get() != &modem) return;
    if (const auto snapshot = FModems.DefaultSnapshot()) UpdateSignalLamps(FModel, *snapshot);
}

void TModemEvents::ClosePort(TModemCtrl& modem) {
    // Closing a port that is already inactive does nothing, so its message is not posted twice.
    if (!modem.Active()) return;
    // While the counter is not zero, only Close is called; the state changes, the message and the
    // lamp update below are skipped.
    if (modem.RecursyCounter() != 0) {
        modem.Close();
        return;
    }
    modem.SetPhoneCallState(psDisable);
    // The hang-up command goes out while the port is still marked active.
    if (modem.CSDMode()) modem.SendATCommand("AT+CHUP");
    modem.SetActive(false);
    AddToLogBox(FormatText(kPortStateText, modem.ComIndex(), "закрыт"), lbModemInfo);
    // This comes after SetActive, so the lamps are drawn from the closed state.
    ChangeStatus(modem);
}

}  // namespace identsrv
