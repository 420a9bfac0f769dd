#include "console/model/AutoCall.h"

#include "console/model/GroupTree.h"
#include "console/model/ModemConsole.h"
#include "platform/FormatText.h"
#include "project/ProjectFile.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/ServerController.h"

namespace identsrv {

namespace {

// The dial of a call: the modem command and the call state it puts the modem in.
struct TDial {
    TCommand Action;
    TPhoneCallState State;
};

std::optional<TDial> ChooseDial(TPhoneCallMode mode, TPhoneCallState state) {
    switch (mode) {
        case pmVoice1:
            return TDial{TCommand::ATD1, psCall1};
        case pmVoice2:
            return TDial{TCommand::ATD2, psCall2};
        case pmCSD1:
            return TDial{TCommand::ATDCSD1, psCall1};
        case pmCSD2:
            return TDial{TCommand::ATDCSD2, psCall2};
        case pmVoice1Or2:
        case pmCSD1or2: {
            const bool voice = mode == pmVoice1Or2;
            if (state == psDisable)
                return TDial{voice ? TCommand::ATD1 : TCommand::ATDCSD1, psCall1};
            if (state == psCall1) return TDial{voice ? TCommand::ATD2 : TCommand::ATDCSD2, psCall2};
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

void AddToCallQueue(const std::shared_ptr<TTreeNodeData>& object) {
    if (const auto queue = ViewList(vsMarkPhoneBook); queue && object) queue->Add(object);
}

void AddGroupToCallQueue(const TTreeNode* node) {
    if (!node || !node->List()) return;
    for (const auto& object : node->List()->Snapshot()) AddToCallQueue(object);
}

}  // namespace

TAutoCallScheduler::TAutoCallScheduler(TCSRProjectFile& project, TModemConsole& modems,
                                       const TServerController& controller)
    : FProject(project),
      FModems(modems),
      FController(controller),
      FNextAutoCall(Clock::now() + std::chrono::milliseconds(FAutoCallInterval)) {}

void TAutoCallScheduler::ApplySettings() {
    // An interval of 0 would be due on every call of OnSecond, so it switches automatic calling
    // off, in the project's settings as well.
    if (FProject.AutoCallInterval == 0) FProject.AutoCallEnabled = false;
    FAutoCallEnabled = FProject.AutoCallEnabled;
    FAutoCallInterval = FProject.AutoCallInterval;
    FNextAutoCall = Clock::now() + std::chrono::milliseconds(FAutoCallInterval);
}

void TAutoCallScheduler::OnSecond(Clock::time_point now) {
    if (FAutoCallEnabled && now >= FNextAutoCall) {
        AutoCallTick();
        // Counted from now, not from the missed due time, so a late call is not followed by a
        // burst: with 60000 ms, a tick at 60.4 s puts the next at 120.4 s.
        FNextAutoCall = now + std::chrono::milliseconds(FAutoCallInterval);
    }
    // Runs even when automatic calling is off, as objects queued by hand need it.
    MarkPhoneCallTick();
}

void TAutoCallScheduler::AutoCallTick() {
    if (FController.Mode() != smRun || !FProject.AutoCallEnabled) return;
    // Off during the walk, so an OnSecond entered meanwhile starts no second one. The end of the
    // walk sets it again from the project's settings.
    FAutoCallEnabled = false;
    const auto all = AllObjects();
    const auto queue = ViewList(vsMarkPhoneBook);
    if (all && queue) {
        for (const auto& object : all->Snapshot()) {
            // An object that already has a stream is neither added nor removed.
            if (object->Extern().IOStream()) continue;
            try {
                // An object whose phone book is not executable now leaves the queue, even if it
                // was put there by hand.
                if (object->PhoneBook().Executable())
                    queue->Add(object);
                else if (queue->Contains(object.get()))
                    queue->Remove(object.get());
            } catch (const std::exception&) {
                // A schedule that does not parse leaves the object as it is.
            }
        }
    }
    FAutoCallEnabled = FProject.AutoCallEnabled && FProject.AutoCallInterval != 0;
}

void TAutoCallScheduler::MarkPhoneCallTick() {
    if (!FMarkPhoneCallEnabled) return;
    FMarkPhoneCallEnabled = false;
    // Sets the flag again on every way out, including exceptions. Until then a tick that is
    // entered during a call returns at once.
    struct TEnableAgain {
        bool& Enabled;
        ~TEnableAgain() { Enabled = true; }
    } enableAgain{FMarkPhoneCallEnabled};

    const auto queue = ViewList(vsMarkPhoneBook);
    if (!queue || FController.Mode() != smRun) return;
    // An object that has gone, or left the queue another way, starts again on its first number.
    std::erase_if(FSecondNumberDue, [&](const std::weak_ptr<TTreeNodeData>& due) {
        const auto object = due.lock();
        return !object || !queue->Contains(object.get());
    });
    const auto modems = FModems.Modems();
    const auto callModem = [](const std::shared_ptr<TModemCtrl>& modem) {
        return modem->ModemInfo().CallModeEnabled();
    };
    // With no modem set up for calls nothing could ever empty the queue, so every object is marked
    // as failed and removed.
    if (std::none_of(modems.begin(), modems.end(), callModem)) {
        while (const auto object = queue->Items(0)) {
            object->PhoneBook().SetCallFailed(true);
            queue->Remove(object.get());
        }
        return;
    }
    std::shared_ptr<TTreeNodeData> object;
    for (const auto& candidate : queue->Snapshot()) {
        // An object whose modem is captured is already being served, so the next one in the queue
        // gets its turn.
        const bool served = std::any_of(modems.begin(), modems.end(), [&](const auto& modem) {
            return modem->Owner() == candidate && modem->Captured();
        });
        if (!served) {
            object = candidate;
            break;
        }
    }
    if (!object) return;
    // If no suitable modem is free, the object simply stays queued for a later tick.
    for (const auto& modem : modems) {
        if (callModem(modem) && !modem->Captured()) {
            CallObject(modem, object);
            return;
        }
    }
}

bool TAutoCallScheduler::CallObject(const std::shared_ptr<TModemCtrl>& modem,
                                    const std::shared_ptr<TTreeNodeData>& object) {
    const auto queue = ViewList(vsMarkPhoneBook);
    const auto leaveQueue = [&] {
        if (queue) queue->Remove(object.get());
        FSecondNumberDue.erase(object);
    };
    modem->Open();
    if (!modem->Active()) {
        object->PhoneBook().SetCallFailed(true);
        leaveQueue();
        modem->SetPhoneCallState(psDisable);
        return false;
    }
    modem->SetOwner(object);
    const TPhoneCallMode mode = object->PhoneBook().Mode();
    // A modem's call state is cleared when it closes after a call, so the first number's call
    // is remembered here.
    if (FSecondNumberDue.contains(object) && modem->PhoneCallState() == psDisable)
        modem->SetPhoneCallState(psCall1);
    const std::optional<TDial> dial = ChooseDial(mode, modem->PhoneCallState());
    TModemResponse outcome = maNoResponse;
    if (dial) {
        modem->SetPhoneCallState(dial->State);
        if (const auto owner = modem->Owner()) {
            AddToLogBox(FormatText("Автодозвон с \"%s\"", owner->FullPathAndName().c_str()),
                        lbModemInfo, owner);
        }
        outcome = FModems.ExecuteModemAction(dial->Action, modem);
    } else {
        modem->Close();
    }
    const TPhoneCallState state = modem->PhoneCallState();
    if (state == psCall2 || (state == psCall1 && mode >= pmVoice1 && mode <= pmCSD2))
        leaveQueue();
    else if (state == psCall1)
        FSecondNumberDue.insert(object);
    const bool data =
        dial && (dial->Action == TCommand::ATDCSD1 || dial->Action == TCommand::ATDCSD2);
    switch (outcome) {
        case maOk:
        case maConnect:
            if (data)
                modem->SetPhoneCallState(psDisable);
            else
                modem->Close();
            break;
        case maNoCarrier:
            if (data) object->PhoneBook().SetCallFailed(true);
            modem->Close();
            break;
        case maNoDial:
        case maBusy:
        case maError:
            object->PhoneBook().SetCallFailed(true);
            modem->Close();
            break;
        default:
            object->PhoneBook().SetCallFailed(true);
            FModems.ExecuteModemAction(TCommand::ATH0, modem);
            modem->Close();
            return false;
    }
    return true;
}

void TAutoCallScheduler::ManualPhoneCall(const TConsoleModel& model) {
    if (model.Focus == TFocusedControl::ObjectTable) {
        for (size_t i = 0; i < model.Table.Count(); ++i) {
            const TTableRow& row = model.Table.Row(i);
            if (!row.Selected()) continue;
            // A group row stands for the objects of its list; rows of other kinds are passed over.
            if (row.Kind == rkObject)
                AddToCallQueue(row.Object());
            else if (row.Kind == rkGroup)
                AddGroupToCallQueue(row.Node());
        }
    } else if (model.Focus == TFocusedControl::GroupTree) {
        // The tree may have no selection; the callee ignores a null node.
        AddGroupToCallQueue(model.Tree.Selected());
    }
}

}  // namespace identsrv
