/*
 * Runs a modem's COM port from two threads that take turns on it. DoRun, on the worker, polls the
 * status bits and then either reads unasked text or, in a CSD call, writes FOutput and relays the
 * owner's streams. SendATCommand, Open and SetActive first stop those passes through the
 * FModemMode handshake and let them go on afterwards. Commands may nest, counted by
 * FRecursyCounter, and their answers switch FCSDMode and FCSDCommandMode, which decide what the
 * next worker pass does. Bytes from Write wait in FOutput under FOutputLock; FLock guards the
 * owner, the strings and the callbacks.
 */
#include "modem/ModemCtrl.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "platform/FormatText.h"
#include "platform/TextForms.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectRecord.h"

namespace identsrv {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// FModemMode holds the caller's request in its low bits and the worker's mark in the top one: 0x01
// is a pause asked for, 0x81 the same pause seen by the worker, 0x80 a resumed worker that has
// begun a pass.
constexpr uint8_t kPauseAsked = 0x01;
constexpr uint8_t kStepMark = 0x80;
constexpr milliseconds kHandshakeLimit{3000};
constexpr uint32_t kStandardAnswerTime = 3000;
constexpr uint32_t kCloseDelayMs = 100;
// A modem takes "+++" as its escape only after this much silence on the line.
constexpr milliseconds kEscapeGuard{1000};
// Line data waiting for a CSD line: past the high-water mark the relay that brings it pauses its
// source until the line has taken all but the low-water mark (a modem line carries a few
// kilobytes a second). What a writer that takes no part in that brings beyond the cap is refused.
constexpr size_t kOutputHighWater = 64 << 10;
constexpr size_t kOutputLowWater = 16 << 10;
constexpr size_t kOutputCap = 16 << 20;

std::atomic<int> gControllerCount{0};

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

std::shared_ptr<TModemCtrl> TModemCtrl::Create(TComPortResolver resolver) {
    auto modem = std::make_shared<TModemCtrl>(TPrivate{}, std::move(resolver));
    // Launched only after make_shared has returned: LogData relies on weak_from_this(), which is
    // still empty inside the constructor.
    modem->Launch();
    modem->Start();
    return modem;
}

TModemCtrl::TModemCtrl(TPrivate, TComPortResolver resolver)
    : FConnection(this, std::move(resolver)) {
    FConnection.Info().SetRTSControl(scENABLE);
    ++gControllerCount;
}

TModemCtrl::~TModemCtrl() {
    // Done here and not left to the base classes: DoRun uses FConnection and the other members, so
    // the worker has to end before they are destroyed.
    Shutdown();
    --gControllerCount;
}

void TModemCtrl::Shutdown() {
    Terminate();
    if (FConnection.Active()) FConnection.SetActive(false);
}

int TModemCtrl::Count() {
    return gControllerCount.load();
}

std::string TModemCtrl::InitStr() const {
    std::lock_guard lock(FLock);
    return FInitStr;
}

void TModemCtrl::SetInitStr(std::string value) {
    std::lock_guard lock(FLock);
    FInitStr = std::move(value);
}

std::string TModemCtrl::CSDPhone() const {
    std::lock_guard lock(FLock);
    return FCSDPhone;
}

void TModemCtrl::SetCSDMode(bool value) {
    if (FCSDMode.exchange(value) == value) return;
    if (!value) {
        FCSDCommandMode = false;
        DropOutput();
    }
    Post(logbox::kOnChangeCSD);
    Post(logbox::kOnChangeStatus);
}

std::shared_ptr<TTreeNodeData> TModemCtrl::Owner() const {
    std::lock_guard lock(FLock);
    return FOwner.lock();
}

void TModemCtrl::SetOwner(const std::shared_ptr<TTreeNodeData>& value) {
    // Owner() and Captured() lock FLock themselves and the mutex is not recursive, so both are
    // asked before it is taken below.
    if (Owner() != value && !Captured()) {
        {
            std::lock_guard lock(FLock);
            FOwner = value;
        }
        FPhoneCallState = psDisable;
    }
    Post(logbox::kOnChangeStatus);
}

void TModemCtrl::SetOwnerAsFriend(const std::shared_ptr<TTreeNodeData>& value) {
    {
        std::lock_guard lock(FLock);
        FOwner = value;
    }
    FPhoneCallState = psDisable;
    Post(logbox::kOnChangeStatus);
}

void TModemCtrl::SetProcessMessages(std::function<void()> pump) {
    std::lock_guard lock(FLock);
    FProcessMessages = std::move(pump);
}

void TModemCtrl::SetWaitAnswer(std::function<uint32_t()> waitAnswer) {
    std::lock_guard lock(FLock);
    FWaitAnswer = std::move(waitAnswer);
}

void TModemCtrl::SetRequestWaiter(TRequestWaiter waiter) {
    std::lock_guard lock(FLock);
    FRequestWaiter = std::move(waiter);
}

// The caller has just stored a value without the mark, and DoRun sets the mark as a pass begins.
// Seeing it therefore proves that any earlier pass is over and that the worker has read the new
// value. The wait fails after 3 seconds, or at once when the worker is stopping, idle or
// terminated.
bool TModemCtrl::WaitWorkerStep() {
    const Clock::time_point until = Clock::now() + kHandshakeLimit;
    while ((FModemMode.load() & kStepMark) == 0) {
        const TThreadServiceMode mode = Mode();
        if (Clock::now() >= until || mode == smStop || mode == smIdle || Terminated()) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

bool TModemCtrl::PauseWorker() {
    FModemMode.store(kPauseAsked);
    WaitWorkerStep();
    // Only 0x81 counts as paused. A value still at 0x01 means that the worker has not responded,
    // and the callers then leave the port alone.
    return FModemMode.load() == (kPauseAsked | kStepMark);
}

void TModemCtrl::ResumeWorker() {
    FModemMode.store(0);
    WaitWorkerStep();
}

void TModemCtrl::SetActive(bool value) {
    if (!PauseWorker()) return;
    FConnection.SetActive(value);
    ResumeWorker();
}

void TModemCtrl::Open() {
    if (FConnection.Active() || !PauseWorker()) return;
    FConnection.SetActive(true);
    if (FConnection.Active()) {
        AddToLogBox(FormatText(kPortStateText, ComIndex(), "открыт"), lbModemInfo);
        FConnection.RaiseModemLines();
    }
    Post(logbox::kOnChangeStatus);
    ResumeWorker();
}

void TModemCtrl::Close() {
    if (!FConnection.Active()) return;
    if (FRecursyCounter.load() > 1) SetBreakCommand();
    // The port is still open on return: closing is left to whoever handles the posted event.
    Post(logbox::kClose, kCloseDelayMs);
}

void TModemCtrl::SetBreakCommand() {
    FBreakCommand = true;
    // Clearing the buffers also raises the port's purge flag, which ends a Read that is waiting
    // for an answer.
    FConnection.ResetBuffers();
}

bool TModemCtrl::OwnerStreamIsThis(TTreeNodeData* owner) const {
    return owner && owner->Extern().IOStream().get() == static_cast<const TIOEndpoint*>(this);
}

bool TModemCtrl::Captured() const {
    if (!FConnection.Active()) return false;
    if (FRecursyCounter.load() > 0) return true;
    const auto owner = Owner();
    return owner && (OwnerStreamIsThis(owner.get()) || FPhoneCallState.load() != psDisable);
}

bool TModemCtrl::ViewLog() const {
    return !FCSDMode.load() || FCSDCommandMode.load();
}

TLogBoxData TModemCtrl::LogData() const {
    return std::const_pointer_cast<TModemCtrl>(weak_from_this().lock());
}

void TModemCtrl::Post(std::string_view text, uint32_t delayMs) {
    AddToLogBoxDelayed(text, lbModemEvent, delayMs, LogData());
}

// The method calls itself for the escape before a command in data mode, the hang-up after an
// unanswered dial and the second try of a hang-up. Each level asks for the pause again, but only
// the outermost one, back at counter 0, resumes the worker and clears FBreakCommand.
TModemResponse TModemCtrl::SendATCommand(std::string_view cmd) {
    TModemResponse result = maNoResponse;
    if (!FConnection.Active() || !PauseWorker()) return result;
    ++FRecursyCounter;
    // The normalised text is both compared and sent: "atd +7 12" becomes "ATD+712", from which
    // FCSDPhone gets "+712". A ";" marks a voice call, whose number is not stored.
    std::string items = AsciiUpperCase(cmd);
    std::erase(items, ' ');
    const bool dialling = Contains(items, "ATD");
    try {
        // When the message pump sends a hang-up while a dial is still waiting, the flag cuts that
        // outer wait down to the standard limit.
        if (items == "AT+CHUP" || items == "ATH0") FBreakCommand = true;
        // In data mode the modem passes what it gets to the far end, so it must enter command mode
        // first. The test for "+++" keeps the nested call from nesting again.
        if (FCSDMode && !FCSDCommandMode && !Contains(items, "+++")) SendATCommand("+++");
        if (dialling && !Contains(items, ";")) {
            std::string phone;
            std::copy_if(items.begin(), items.end(), std::back_inserter(phone), [](char c) {
                return c == '+' || std::isdigit(static_cast<unsigned char>(c));
            });
            std::lock_guard lock(FLock);
            FCSDPhone = std::move(phone);
        }
        const bool escape = Contains(items, "+++");
        if (escape) WaitEscapeGuard();
        // The escape goes out without CR LF: the modem knows it by the silence around it, not as a
        // command line.
        const bool written = !FConnection.Busy() && WriteLine(escape ? items : items + "\r\n");
        if (written) result = WaitAnswer(items, dialling);
        switch (result) {
            case maOk:
                if (Contains(items, "AT+CHUP")) SetCSDMode(false);
                if (Contains(items, "+++")) {
                    // Both flags are needed: the call still stands, but DoRun must hold FOutput
                    // back while commands are exchanged.
                    FCSDMode = true;
                    FCSDCommandMode = true;
                }
                if (Contains(items, "ATO")) FCSDCommandMode = false;
                break;
            case maConnect:
                // Modems answer "ATO" with CONNECT as well: the call is back in data mode.
                if (Contains(items, "ATO")) FCSDCommandMode = false;
                SetCSDMode(true);
                break;
            case maNoResponse:
                // The hang-up's answer replaces the dial's in the result.
                if (!FBreakCommand && dialling) result = SendATCommand("AT+CHUP");
                // An unanswered hang-up may have gone to the far end as data, so it is repeated
                // once the escape is confirmed.
                if (Contains(items, "AT+CHUP") && SendATCommand("+++") == maOk)
                    result = SendATCommand("AT+CHUP");
                break;
            default:
                break;
        }
    } catch (...) {
    }
    // Reached after an exception too, since the handler above swallows it. Without the decrement
    // an open port would stay captured and the worker paused.
    if (--FRecursyCounter == 0) {
        ResumeWorker();
        FBreakCommand = false;
        if (FConnection.Active() && !FCSDMode && dialling && result != maOk && result != maConnect)
            Close();
    }
    return result;
}

TModemResponse TModemCtrl::WaitAnswer(const std::string& items, bool dialling) {
    uint32_t longLimit = kStandardAnswerTime;
    {
        std::lock_guard lock(FLock);
        // The callback runs with FLock held, so it must not call methods that take it, such as
        // Owner() or InitStr().
        if (!IsStandardModemCommand(items) && FWaitAnswer) longLimit = FWaitAnswer();
    }
    const Clock::time_point start = Clock::now();
    while (FConnection.Active()) {
        // Chosen anew on each turn but measured from the start of the wait: with 60000 ms allowed,
        // a break after 1 second ends the wait at about 3 seconds, a break after 20 seconds at the
        // next check.
        const uint32_t limit = FBreakCommand ? kStandardAnswerTime : longLimit;
        if (Clock::now() - start >= milliseconds(limit)) break;
        if (!FConnection.Busy()) FConnection.Read(-1);
        std::string line;
        TModemResponse answer = DecodeModemResponse(FConnection.Answer(), line);
        // A voice call's "OK" only says that dialling has begun.
        if (dialling && answer == maOk) answer = maNoResponse;
        if (answer != maNoResponse) return answer;
        ProcessMessages();
    }
    return maNoResponse;
}

void TModemCtrl::ProcessMessages() {
    std::function<void()> pump;
    {
        std::lock_guard lock(FLock);
        // Copied so that the pump runs without FLock and may itself send commands or replace the
        // callbacks.
        pump = FProcessMessages;
    }
    if (pump)
        pump();
    else
        std::this_thread::sleep_for(milliseconds(1));
}

bool TModemCtrl::WriteLine(std::string_view data) {
    const bool written = FConnection.Write(data);
    // Stamped after the write returns, because the silence before an escape counts from the end of
    // the data.
    FLastWrite = Clock::now().time_since_epoch().count();
    return written;
}

void TModemCtrl::WaitEscapeGuard() {
    const auto quietSince = [this] {
        return Clock::now() - Clock::time_point(Clock::duration(FLastWrite.load()));
    };
    while (quietSince() < kEscapeGuard && FConnection.Active() && !FBreakCommand) ProcessMessages();
}

void TModemCtrl::DoRun() {
    try {
        // The mark is set before the port is looked at; otherwise Open could not complete its
        // handshake while the port is closed.
        const uint8_t mode = FModemMode.fetch_or(kStepMark);
        if ((mode & 0x7F) == kPauseAsked || !FConnection.Active()) return;
        const uint32_t status = FConnection.ModemStatus();
        if (FStatus.exchange(status) != status) Post(logbox::kOnChangeStatus);
        if (FConnection.Busy()) return;
        if (FCSDMode) {
            const auto owner = Owner();
            if (OwnerStreamIsThis(owner.get())) {
                // In command mode the queue is kept back, as the modem would take its bytes for
                // commands.
                if (!FCSDCommandMode) FlushOutput();
                TRequestWaiter waiter;
                {
                    std::lock_guard lock(FLock);
                    waiter = FRequestWaiter;
                }
                // A request that awaits its reply reads the stream itself; relaying here would
                // take the bytes from it.
                if (!(waiter && waiter(owner->Extern())))
                    owner->Extern().SendDataTo(&owner->Intern());
            }
        } else {
            DropOutput();
            FConnection.Read(-1);
        }
    } catch (...) {
    }
}

void TModemCtrl::FlushOutput() {
    std::string data;
    {
        std::lock_guard lock(FOutputLock);
        // Swapped out so that a long write does not block Write and Throttle on FOutputLock. After
        // a failure the data goes back in front of what was queued meanwhile, which keeps the
        // order.
        data.swap(FOutput);
    }
    if (!data.empty() && !WriteLine(data)) {
        std::lock_guard lock(FOutputLock);
        FOutput.insert(0, data);
    }
    ResumeSources();
}

void TModemCtrl::Throttle(const std::shared_ptr<TIOEndpoint>& source) {
    // Paused under the lock that the line's writes take the queue with: a queue that drains
    // meanwhile finds the source among the paused ones and resumes it.
    std::lock_guard lock(FOutputLock);
    if (FOutput.size() < kOutputHighWater) return;
    // A line writes its queue in one piece that may take a minute at modem speed: the source
    // waits without a stall limit.
    source->PauseInput({});
    FPausedSources.push_back(source);
}

void TModemCtrl::DropOutput() {
    {
        std::lock_guard lock(FOutputLock);
        FOutput.clear();
    }
    ResumeSources();
}

void TModemCtrl::ResumeSources() {
    std::vector<std::weak_ptr<TIOEndpoint>> paused;
    {
        std::lock_guard lock(FOutputLock);
        // A queue of 70000 bytes has passed 65536 and pauses its source. Once written it is down
        // to 0, below 16384, and the source goes on; after a failed write the 70000 are back and
        // the source stays paused.
        if (FOutput.size() >= kOutputLowWater) return;
        paused.swap(FPausedSources);
    }
    // Resumed outside the lock, so a source may write or be throttled again at once. Sources that
    // no longer exist are skipped.
    for (const auto& weak : paused) {
        if (const auto source = weak.lock()) source->ResumeInput();
    }
}

bool TModemCtrl::InputBufferIsEmpty() {
    if (FConnection.Busy()) return true;
    uint32_t input = 0;
    uint32_t output = 0;
    if (!FConnection.QueueCounts(input, output)) return true;
    return input + output == 0;
}

bool TModemCtrl::Read(std::string& s) {
    // Read(-1) succeeds even when nothing came, so an empty answer is what tells the caller that
    // there was no data.
    if (FConnection.Busy() || !FConnection.Read(-1)) return false;
    s = FConnection.Answer();
    return !s.empty();
}

bool TModemCtrl::Write(std::string_view s) {
    if (!FConnection.Active()) return false;
    std::lock_guard lock(FOutputLock);
    // All or nothing: with 16777000 bytes queued, 200 more stay under the cap of 16777216, while
    // 300 are refused whole. True means queued, not sent, and a worker pass outside CSD mode
    // discards the queue.
    if (FOutput.size() + s.size() > kOutputCap) return false;
    FOutput.append(s);
    return true;
}

void TModemCtrl::Close(TStatusContext, TIOStream&) {
    Close();
}

void TModemCtrl::Relayed(std::string_view data) {
    if (!FCSDMode) return;
    std::string line;
    const TModemResponse answer = DecodeModemResponse(data, line);
    // Other answers are ignored here, since words such as "OK" or "BUSY" can occur in the object's
    // own data.
    if (answer == maNoDial || answer == maNoCarrier) SetCSDMode(false);
}

}  // namespace identsrv
