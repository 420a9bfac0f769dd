// Objects (remote metering sites): the record with its identification data, phone book and
// activity indicator. A record is shared by the console, the connection threads, the request
// messenger and the modem controllers; it lives while anyone holds it and is taken out of service
// by Destroy.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/LocalTime.h"
#include "platform/TextForms.h"
#include "registry/IOStream.h"
#include "registry/ObjectChanges.h"
#include "registry/PackedTexts.h"
#include "registry/TimeTable.h"
#include "registry/TrafficCounters.h"

namespace identsrv {

class TServerBinding;
class TServerControllerLink;
class TTreeNodeData;
class TTreeNodeDataList;

// Autocall mode of a phone book.
enum TPhoneCallMode : uint8_t {
    pmDisable = 0,
    pmVoice1 = 1,
    pmVoice2 = 2,
    pmCSD1 = 3,
    pmCSD2 = 4,
    pmVoice1Or2 = 5,
    pmCSD1or2 = 6,
    pmTop = 7,  // the end of the range, never stored
};

// The display texts of the autocall mode list, one per value from pmDisable to pmCSD1or2.
extern const std::array<const char*, pmTop> kPhoneCallModeTexts;
// The display text of a mode; empty for pmTop and beyond.
const char* PhoneCallModeText(TPhoneCallMode mode);

// When an object's internal port listens: the value the project file stores.
enum TInternPortMode : uint8_t {
    ipmOnDemand = 0,      // not at the server's start: when the operator or a manager asks
    ipmWithExternal = 1,  // while a connection is attached to the external stream
    ipmAlways = 2,        // whenever the server runs
};
inline constexpr int kInternPortModeCount = 3;

// The display texts of the internal-port listening modes, in the order of their values.
extern const std::array<const char*, kInternPortModeCount> kInternPortModeTexts;

// The identification of an object: the identifier its communicator reports, an optional binding
// of it to one external port, and the password for the communicator.
class TIDData {
  public:
    static constexpr std::string_view kDefaultID = "4200000000";
    static constexpr std::string_view kDefaultPassword = "739251";
    static constexpr size_t kPasswordLength = 6;

    explicit TIDData(TTreeNodeData& owner) : FOwner(owner) {}
    TIDData(const TIDData&) = delete;
    TIDData& operator=(const TIDData&) = delete;

    // The default identifier, no strict port, the default password.
    void Clear();

    // Decimal text, compared as text.
    std::string ID() const;
    void SetID(std::string value);
    // The external port the identification is bound to; 0 = any.
    uint16_t StrictPort() const { return FStrictPort.load(); }
    void SetStrictPort(uint16_t value);
    bool StrictLink() const { return StrictPort() != 0; }
    // Always six characters: the first six of the text given, filled up with "0".
    std::string Password() const;
    void SetPassword(std::string_view value);

    // "StrictPort,ID", for example "5001,12345678" or "0,12345678".
    std::string AsString() const;
    // Clears (the password too), then reads "ID" or "StrictPort,ID[,ignored]"; any other number
    // of comma-separated pieces leaves the cleared values. A port that is not a decimal number
    // reads as 0 and is kept to its low 16 bits.
    void SetAsString(std::string_view value);

    TTreeNodeData& Owner() const { return FOwner; }

  private:
    TTreeNodeData& FOwner;
    // The identifier and the password are texts of the owner's.
    std::atomic<uint16_t> FStrictPort{0};
};

// Phone numbers, the autocall mode and the call schedule of an object, safe from any thread. The
// schedule's fields are those of TCustomTimeTable, whose rule decides when the book applies.
class TPhoneBook {
  public:
    explicit TPhoneBook(TTreeNodeData& owner) : FOwner(owner) {}
    TPhoneBook(const TPhoneBook&) = delete;
    TPhoneBook& operator=(const TPhoneBook&) = delete;

    // Both numbers empty, CallFailed false, mode pmDisable, the schedule cleared.
    void Clear();

    std::string Phone0() const;
    void SetPhone0(std::string value);
    std::string Phone1() const;
    void SetPhone1(std::string value);
    TPhoneCallMode Mode() const { return FMode.load(); }
    void SetMode(TPhoneCallMode value) { FMode.store(value); }
    bool CallFailed() const { return FCallFailed.load(); }
    void SetCallFailed(bool value) { FCallFailed.store(value); }

    std::string NumsOfMonth() const;
    void SetNumsOfMonth(const std::string& value);
    TTypeOfDay TypeOfDay() const;
    void SetTypeOfDay(TTypeOfDay value);
    bool CheckByDayWeek() const;
    void SetCheckByDayWeek(bool value);
    double TimeBefore() const;
    void SetTimeBefore(double value);
    double TimeAfter() const;
    void SetTimeAfter(double value);

    // The mode is not pmDisable and the schedule applies now. A days-of-month text that does not
    // parse raises the integer list's range error.
    bool Executable() { return Executable(LocalSystemTime()); }
    bool Executable(const TSystemTime& now);

    // The object is in the call queue.
    bool MarkPhoneBook() const;

    // Which number holds the phone number given by a modem or an operator: 0, 1 or -1. Without
    // strict, blanks are removed and a leading "+7" or "8" is dropped first; the pattern is then
    // trimmed and looked for as a substring, case-sensitively.
    int IndexOf(std::string_view value, bool strict) const;
    // The pattern IndexOf looks for; empty when the number can match nothing.
    static std::string PhonePattern(std::string_view value, bool strict);
    // Which number contains a pattern: 0, 1 or -1.
    int IndexOfPattern(std::string_view pattern) const;

    // Comma text of eight items: Phone0, Phone1, Mode, CheckByDayWeek ("-1"/"0"), TypeOfDay,
    // NumsOfMonth, TimeBefore and TimeAfter as times of day ("8:00:00").
    std::string AsString() const;
    // Clears, then reads the numbers (trimmed) and the mode (0 unless 0 to 6) from the first
    // three items, and the schedule only when there are exactly eight. Unreadable numbers read
    // as 0, unreadable Booleans as true, unreadable times as midnight.
    void SetAsString(std::string_view value);

    TTreeNodeData& Owner() const { return FOwner; }

  private:
    // Under the owner's lock: both numbers and the schedule cleared.
    void ClearLocked();

    TTreeNodeData& FOwner;
    // The numbers and the days of the month are texts of the owner's; the rest of the schedule
    // is under the owner's lock, and the mode is stored under it too when it changes with the
    // numbers.
    double FTimeBefore = 0;
    double FTimeAfter = 0;
    TTypeOfDay FTypeOfDay = ptEveryDay;
    bool FCheckByDayWeek = false;
    std::atomic<TPhoneCallMode> FMode{pmDisable};
    std::atomic<bool> FCallFailed{false};
};

// The activity icons of the object table: the left one for the internal side, the right one for
// the external side (5 data towards the object, 6 data from it, 0 none). The setters may be
// called from any thread; they only post row refreshes, few of them: a refresh shows the icons as
// they are when it runs, so one that waits serves every change before it.
class TIOStateIndicator {
  public:
    // How long an icon shows before Check clears it.
    static constexpr double kShowMs = 400;
    // The shortest time between two refreshes of the row that the icons post.
    static constexpr int64_t kRefreshGapMs = 50;

    explicit TIOStateIndicator(TTreeNodeData& owner) : FOwner(owner) {}
    ~TIOStateIndicator();
    TIOStateIndicator(const TIOStateIndicator&) = delete;
    TIOStateIndicator& operator=(const TIOStateIndicator&) = delete;

    // Both icons 0 (through their setters), both timers 0.
    void Clear();

    uint8_t LeftIcon() const { return Read(&TActivity::LeftIcon); }
    uint8_t RightIcon() const { return Read(&TActivity::RightIcon); }
    double LeftIconTimer() const { return Read(&TActivity::LeftIconTimer); }
    double RightIconTimer() const { return Read(&TActivity::RightIconTimer); }
    // Takes 0, 5 or 6 and ignores the current value; stamps the icon's timer and, for an icon
    // that shows, refreshes the owner's row now and 400 ms later. A relay whose direction
    // changes with every chunk refreshes the row at most every kRefreshGapMs instead.
    void SetLeftIcon(uint8_t value) {
        SetIcon(&TActivity::LeftIcon, &TActivity::LeftIconTimer, value);
    }
    void SetRightIcon(uint8_t value) {
        SetIcon(&TActivity::RightIcon, &TActivity::RightIconTimer, value);
    }

    // Clears every icon that has shown for more than 400 ms at now (local time in days); for an
    // icon still within its show time, makes sure a refresh comes once the time is over.
    void Check() {
        if (LeftIcon() != 0 || RightIcon() != 0) Check(Now());
    }
    void Check(double now);

  private:
    // The icons with their timers and the refreshes they posted, made when an icon first shows:
    // the many objects whose row never shows one keep only the pointer.
    struct TActivity {
        std::atomic<uint8_t> LeftIcon{0};
        std::atomic<uint8_t> RightIcon{0};
        std::atomic<double> LeftIconTimer{0};
        std::atomic<double> RightIconTimer{0};
        // When the latest posted refreshes are due (steady clock, ms): the one that shows a
        // change and the one that clears the icon after the show time.
        std::atomic<int64_t> ShowRefreshDue{0};
        std::atomic<int64_t> ClearRefreshDue{0};
    };

    template <class T>
    T Read(std::atomic<T> TActivity::*field) const {
        const TActivity* activity = FActivity.load(std::memory_order_acquire);
        return activity ? (activity->*field).load() : T{};
    }
    TActivity& Activity();
    void SetIcon(std::atomic<uint8_t> TActivity::*icon, std::atomic<double> TActivity::*timer,
                 uint8_t value);
    // Check for one icon; steady: the steady clock now (ms).
    void CheckIcon(TActivity& activity, std::atomic<uint8_t> TActivity::*icon,
                   std::atomic<double> TActivity::*timer, double now, int64_t steady);
    // Posts a refresh due at due (ms) unless the one in latest is due then or later; a new one
    // comes at least kRefreshGapMs after it.
    void RefreshBy(std::atomic<int64_t>& latest, int64_t due, int64_t now);

    TTreeNodeData& FOwner;
    std::atomic<TActivity*> FActivity{nullptr};
};

// One remote metering site. Create it with Create; take it out of service with Destroy; the
// memory goes with the last reference. Text fields are read as copies, so any thread may read
// and write them.
class TTreeNodeData : public std::enable_shared_from_this<TTreeNodeData> {
    struct TPrivate {
        explicit TPrivate() = default;
    };

  public:
    static constexpr std::string_view kNoName = "Нет имени";

    // A new object: comment empty, created now, no pause, not highlighted, listening mode 0, no
    // binding, then Clear; it joins the all-objects list when that list exists.
    static std::shared_ptr<TTreeNodeData> Create();
    // The same with fill setting fields first: the lists take the object only once it is filled,
    // and are not told of each field as it is set.
    template <class Fill>
    static std::shared_ptr<TTreeNodeData> Create(Fill&& fill) {
        auto object = CreateCleared();
        fill(*object);
        object->JoinAllObjects();
        return object;
    }
    explicit TTreeNodeData(TPrivate);
    ~TTreeNodeData();
    TTreeNodeData(const TTreeNodeData&) = delete;
    TTreeNodeData& operator=(const TTreeNodeData&) = delete;

    // On the main thread, once: clears the console's references and every queued log box
    // entry's reference to the object, takes it out of the view lists, its group list and any
    // other list, releases its modems, closes its connections and unbinds its port while the
    // server runs (network failures skip the network steps), and detaches its streams. Later
    // calls do nothing. Lists refuse a destroyed object.
    void Destroy();
    bool Destroyed() const { return FDestroyed.load(); }

    // Name "Нет имени", comment empty, port 0 (directly), phone book and identification cleared,
    // both icons 0. Path, date, color, listening mode and pause stay.
    void Clear();

    // Grows with every change of the name, path, comment, port, identification, phone numbers
    // and group list, after the change is made: a reader that takes the revision before the
    // fields and finds it unchanged later has seen them as they still are. No two objects of a
    // process share a revision.
    uint64_t Revision() const { return FRevision.load(std::memory_order_acquire); }

    std::string Name() const;
    void SetName(std::string value);
    // Group path: two backslashes, then each group name followed by a backslash.
    std::string Path() const;
    void SetPath(std::string value);
    // Whether the path is path, without copying it.
    bool HasPath(std::string_view path) const;
    // The comment's lines as comma text.
    std::string CommaText() const;
    void SetCommaText(std::string value);
    double DateCreate() const { return FDateCreate.load(); }
    void SetDateCreate(double value) { FDateCreate.store(value); }
    // Minimum pause in ms between two relays of communicator data to the internal port.
    int32_t InterAnswerTimeout() const { return FInterAnswerTimeout.load(); }
    void SetInterAnswerTimeout(int32_t value) { FInterAnswerTimeout.store(value); }
    double InterAnswerFixTime() const { return FInterAnswerFixTime.load(); }
    void SetInterAnswerFixTime(double value) { FInterAnswerFixTime.store(value); }
    bool TestCSDMode() const { return FTestCSDMode.load(); }
    void SetTestCSDMode(bool value) { FTestCSDMode.store(value); }

    // The internal TCP port; 0 = none.
    uint16_t Port() const { return FPort.load(); }
    // A new port stops the listening on the old one, closes its client with scServerInit and
    // drops the binding; the new port is bound when listening is asked for again.
    void SetPort(uint16_t value);

    TColor BrushingColor() const { return FBrushingColor.load(); }
    // Keeps the highlight view lists in step (vsBgColor, vsBgColorActive, vsBleachedUnactive).
    void SetBrushingColor(TColor value);

    // When the internal port listens; a value beyond the modes is ignored.
    TInternPortMode InternPortMode() const {
        return static_cast<TInternPortMode>(FInternPortMode.load());
    }
    void SetInternPortMode(uint8_t value);

    // The object's binding in the server's binding collection; null when its port is unbound.
    std::shared_ptr<TServerBinding> InternBinding() const;
    // Deletes the previous binding from the server's collection (failures ignored).
    void SetInternBinding(std::shared_ptr<TServerBinding> binding);
    // Whether the internal port listens.
    bool InternPortListened() const;
    // Starts or stops listening while the server is active, binding the port first when needed;
    // failures are posted to the event log, and the object's row is refreshed either way.
    void SetInternPortListened(bool value);

    // Writes the changes of an edit in one operation, each side effect once (ObjectChanges.h).
    void Apply(const TObjectChanges& changes);

    // The group list; right after creation the all-objects list. Null when it is gone.
    std::shared_ptr<TTreeNodeDataList> List() const;
    // Moves the object to another group list; null only takes it out of its group.
    void SetList(const std::shared_ptr<TTreeNodeDataList>& value);

    // Position in the all-objects list; -1 without that list or outside it.
    int Index() const;
    std::string FullPathAndName() const;
    // The comment on one line: each line followed by a blank.
    std::string InlineCommaText() const;
    // The object is in the unknown-objects view list.
    bool MarkAsUnknown() const;
    // Posts a row refresh (entry type 15) with the object, delay ms from now.
    void Refresh(std::string_view msg, uint32_t delay);
    // Image of the connection state in the object table.
    int ConnectionImageIndex() const;
    // The same for a caller that has looked the server controller up (null: there is none).
    int ConnectionImageIndex(const TServerControllerLink* server) const;

    TPhoneBook& PhoneBook() { return FPhoneBook; }
    const TPhoneBook& PhoneBook() const { return FPhoneBook; }
    TIOStream& Intern() { return FIntern; }
    const TIOStream& Intern() const { return FIntern; }
    TIOStream& Extern() { return FExtern; }
    const TIOStream& Extern() const { return FExtern; }
    TIDData& ID() { return FID; }
    const TIDData& ID() const { return FID; }
    TIOStateIndicator& IOState() { return FIOState; }
    const TIOStateIndicator& IOState() const { return FIOState; }
    // What the object's connections carried since the program started.
    TObjectCountersSlot& Counters() { return FCounters; }
    const TObjectCountersSlot& Counters() const { return FCounters; }

  private:
    friend class TTreeNodeDataList;
    friend class TIDData;
    friend class TPhoneBook;

    // The texts of the object and its companions, in FTexts.
    enum TText : uint8_t {
        txName,
        txPath,
        txCommaText,
        txID,
        txPassword,
        txPhone0,
        txPhone1,
        txNumsOfMonth,
    };
    static constexpr size_t kTextCount = 8;

    // A new object, cleared, in no list yet; JoinAllObjects adds it to the all-objects list.
    static std::shared_ptr<TTreeNodeData> CreateCleared();
    void JoinAllObjects();

    // The lists that hold the object learn of changes of the searched fields through these;
    // each keeps the object's slot in it here (a list's own map would cost as much again).
    // JoinList adds the list or gives it a new slot.
    void JoinList(const std::shared_ptr<TTreeNodeDataList>& list, uint32_t slot);
    void LeaveList(const TTreeNodeDataList* list);
    std::optional<uint32_t> SlotIn(const TTreeNodeDataList* list) const;
    // A searched field changed: counts a revision and tells the lists.
    void KeysChanged();
    // While Apply writes this object's fields on this thread, a change of its keys waits for the
    // end of the writes.
    bool KeysChangeDeferred() const;
    // While the server runs: listens or not as the listening mode asks; in mode 0 as onDemand
    // says (a new port listens again where the operator had the old one listen).
    void ListenAsModeAsks(bool onDemand);
    // Replaces a searched text; a change counts a revision and tells the lists.
    void SetKeyText(TText text, std::string_view value);
    void Revised() { FRevision.fetch_add(1, std::memory_order_release); }
    std::vector<std::shared_ptr<TTreeNodeDataList>> MemberLists() const;
    // Guards the texts (the identification's and the phone book's too), the schedule, the
    // binding, the group list and the lists. Records share a fixed set of locks; one is held
    // only around the fields of its record and no other lock is taken meanwhile, so records that
    // share one wait for each other only briefly and never in a cycle.
    std::mutex& Lock() const;

    TPhoneBook FPhoneBook;
    TIOStream FIntern;
    TIOStream FExtern;
    TIDData FID;
    TIOStateIndicator FIOState;
    TObjectCountersSlot FCounters;

    std::weak_ptr<TTreeNodeDataList> FList;
    TPackedTexts<kTextCount> FTexts;
    std::shared_ptr<TServerBinding> FInternBinding;
    struct TMembership {
        std::weak_ptr<TTreeNodeDataList> List;
        uint32_t Slot;
    };
    std::vector<TMembership> FMemberOf;

    std::atomic<uint16_t> FPort{0};
    std::atomic<double> FDateCreate{0};
    std::atomic<int32_t> FInterAnswerTimeout{0};
    std::atomic<double> FInterAnswerFixTime{0};
    std::atomic<TColor> FBrushingColor{clWindow};
    std::atomic<uint8_t> FInternPortMode{0};
    std::atomic<bool> FTestCSDMode{false};
    std::atomic<bool> FDestroyed{false};
    std::atomic<uint64_t> FRevision;
};

}  // namespace identsrv
