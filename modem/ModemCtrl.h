// One AT-command modem on a COM port: a worker thread that watches the status lines and reads what
// the modem sends unasked, the blocking AT dialogue of the main thread, and the CSD data call that
// serves an object's external stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "modem/RS485X.h"
#include "platform/ThreadService.h"
#include "registry/IOStream.h"

namespace identsrv {

class TTreeNodeData;

// Which of the owner's numbers is being called.
enum TPhoneCallState : uint8_t { psDisable = 0, psCall1 = 1, psCall2 = 2 };

// The modem log's line for a port opened or closed, with the COM number and "открыт" or
// "закрыт".
inline constexpr const char* kPortStateText = "Порт COM%d %s";

class TModemCtrl : public TCustomThreadService,
                   public TModemPortOwner,
                   public TIOEndpoint,
                   public std::enable_shared_from_this<TModemCtrl> {
    struct TPrivate {
        explicit TPrivate() = default;
    };

  public:
    // A controller with its port closed and its worker running. resolver names the device of a
    // COM number (the settings file by default).
    static std::shared_ptr<TModemCtrl> Create(TComPortResolver resolver = {});
    TModemCtrl(TPrivate, TComPortResolver resolver);
    ~TModemCtrl() override;

    // Stops the worker and closes the port; the owner of the controller calls it on the main
    // thread before letting go, so that the worker never ends up holding the last reference.
    void Shutdown();

    // The number of controllers that exist.
    static int Count();

    TRS485Info& ModemInfo() { return FConnection.Info(); }
    const TRS485Info& ModemInfo() const { return FConnection.Info(); }
    bool Busy() const { return FConnection.Busy(); }
    int ComIndex() const { return static_cast<int>(FConnection.Info().ComIndex()); }

    std::string InitStr() const;
    void SetInitStr(std::string value);
    // The last modem status bits read from the port.
    uint32_t Status() const { return FStatus.load(); }
    bool CSDMode() const { return FCSDMode.load(); }
    // Stores a change and posts "OnChangeCSD()" and "OnChangeStatus()"; leaving CSD mode also
    // leaves CSD command mode.
    void SetCSDMode(bool value);
    bool CSDCommandMode() const { return FCSDCommandMode.load(); }
    // The "+" and digits of the last data call's dial command.
    std::string CSDPhone() const;
    TPhoneCallState PhoneCallState() const { return FPhoneCallState.load(); }
    void SetPhoneCallState(TPhoneCallState value) { FPhoneCallState.store(value); }
    int RecursyCounter() const { return FRecursyCounter.load(); }

    // The object the modem works for; null when none or gone.
    std::shared_ptr<TTreeNodeData> Owner() const;
    // Takes the owner unless the controller is captured; posts "OnChangeStatus()" either way.
    void SetOwner(const std::shared_ptr<TTreeNodeData>& value);
    // Takes the owner whatever the state, with the call state cleared.
    void SetOwnerAsFriend(const std::shared_ptr<TTreeNodeData>& value);

    // Run while SendATCommand waits, to keep the program responsive.
    void SetProcessMessages(std::function<void()> pump);
    // The project's answer time of a dial or other long command, in milliseconds.
    void SetWaitAnswer(std::function<uint32_t()> waitAnswer);
    // Asked before the worker relays a CSD call's input: true when a request awaits its reply
    // on the stream (and has been told that input waits), so the bytes are left to it.
    using TRequestWaiter = std::function<bool(TIOStream& stream)>;
    void SetRequestWaiter(TRequestWaiter waiter);

    // The port is open.
    bool Active() const { return FConnection.Active(); }
    // Opens or closes the port with the worker paused.
    void SetActive(bool value);
    // Opens the port with its log line, DTR and RTS raised; nothing when open already.
    void Open();
    // Asks the main thread to close the port once no command runs ("Close()" in 100 ms).
    void Close();
    // The running command is to be given up; a read in progress ends.
    void SetBreakCommand();

    // Sends a command and waits for the modem's answer (main thread).
    TModemResponse SendATCommand(std::string_view cmd);

    // The port is open and the modem holds a call for its owner, or a command runs.
    bool Captured() const;
    // What passes through the port is commands and answers rather than an object's data.
    bool ViewLog() const override;
    TLogBoxData LogData() const override;

    // The external stream of an object during a CSD call.
    TTypeIOStream Kind() const override { return tioModemCtrl; }
    bool Connected() override { return Active(); }
    bool InputBufferIsEmpty() override;
    bool Read(std::string& s) override;
    // Queues the bytes for the line; the worker writes them in CSD data mode.
    bool Write(std::string_view s) override;
    // Pauses a relay's source while the line's queue is over its high-water mark.
    void Throttle(const std::shared_ptr<TIOEndpoint>& source) override;
    void Close(TStatusContext status, TIOStream& stream) override;
    int ComPortNumber() const override { return ComIndex(); }
    // "NO CARRIER" or "NO DIALTONE" in what came over the CSD line ends CSD mode.
    void Relayed(std::string_view data) override;

  protected:
    void DoRun() override;

  private:
    // The pause handshake with the worker: true when the worker is paused.
    bool PauseWorker();
    void ResumeWorker();
    bool WaitWorkerStep();
    void Post(std::string_view text, uint32_t delayMs = 0);
    bool OwnerStreamIsThis(TTreeNodeData* owner) const;
    // Writes the queued line data (worker).
    void FlushOutput();
    // Resumes the paused sources once the queue is below its low-water mark, or was dropped.
    void ResumeSources();
    // Outside a call the line's data has nowhere to go: it is dropped, and what it paused goes on.
    void DropOutput();
    TModemResponse WaitAnswer(const std::string& items, bool dialling);
    // Runs the message pump once (or waits a millisecond without one).
    void ProcessMessages();
    // Writes to the port, noting the time.
    bool WriteLine(std::string_view data);
    // Waits until the line has been quiet long enough for the escape.
    void WaitEscapeGuard();

    TRS485X FConnection;
    // FOwner, FInitStr, FCSDPhone, FProcessMessages, FWaitAnswer, FRequestWaiter
    mutable std::mutex FLock;
    std::weak_ptr<TTreeNodeData> FOwner;
    std::string FInitStr;
    std::string FCSDPhone;
    std::function<void()> FProcessMessages;
    std::function<uint32_t()> FWaitAnswer;
    TRequestWaiter FRequestWaiter;
    std::atomic<uint8_t> FModemMode{0};
    std::atomic<uint32_t> FStatus{0};
    std::atomic<bool> FCSDMode{false};
    std::atomic<TPhoneCallState> FPhoneCallState{psDisable};
    std::atomic<bool> FCSDCommandMode{false};
    std::atomic<bool> FBreakCommand{false};
    std::atomic<int> FRecursyCounter{0};
    // When the port was last written to (steady clock ticks).
    std::atomic<int64_t> FLastWrite{0};
    // FOutput, FPausedSources
    std::mutex FOutputLock;
    std::string FOutput;
    std::vector<std::weak_ptr<TIOEndpoint>> FPausedSources;
};

}  // namespace identsrv
