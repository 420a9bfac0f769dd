#include "registry/ObjectRecord.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/CommaText.h"
#include "platform/DateTimeText.h"
#include "platform/TextForms.h"
#include "platform/Utf8.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"

namespace identsrv {

// Indexed by the enum value, so the order must follow TPhoneCallMode. A list shorter than pmTop
// would still compile and leave null pointers at its end.
const std::array<const char*, pmTop> kPhoneCallModeTexts = {
    "Без автодозвона",
    "Дозвон по 1-му телефону в голосовом режиме",
    "Дозвон по 2-му телефону в голосовом режиме",
    "Дозвон по 1-му телефону в режиме CSD",
    "Дозвон по 2-му телефону в режиме CSD",
    "Дозвон в голосовом режиме по 1-му или 2-му телефону",
    "Дозвон в CSD режиме по 1-му или 2-му телефону",
};

const char* PhoneCallModeText(TPhoneCallMode mode) {
    return mode < pmTop ? kPhoneCallModeTexts[mode] : "";
}

// Indexed by TInternPortMode. SetInternPortMode refuses 3 and above, so a stored mode has its text
// here.
const std::array<const char*, kInternPortModeCount> kInternPortModeTexts = {
    "Не слушать внутренний порт при запуске сервера",
    "Слушать внутренний порт при подключении по внешнему порту",
    "Слушать внутренний порт при запуске сервера",
};

namespace {

// Unreadable text and a real "0" give the same result; for the callers here that means pmDisable,
// no strict port, or day type 0.
int32_t ReadIntOrZero(std::string_view text) {
    return ReadInt32(text).value_or(0);
}

// One of the locks records share, on a cache line of its own.
struct alignas(64) TRecordLock {
    std::mutex Lock;
};

// The records' locks: one of a fixed set, picked by the record's address.
std::array<TRecordLock, 1024>& RecordLocks() {
    static std::array<TRecordLock, 1024> locks;
    return locks;
}

// The first revision of a new object: each object counts in a range of 2^32 revisions of its own.
uint64_t FirstRevision() {
    // fetch_add returns the old count, so the first object starts at 1 << 32 = 4294967296 and the
    // second at 8589934592. Relaxed order is enough because only the uniqueness of the number
    // matters.
    static std::atomic<uint64_t> objects{0};
    return (objects.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

// The steady clock in milliseconds, which the indicator's refreshes are timed by.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---- TIDData

void TIDData::Clear() {
    {
        std::lock_guard lock(FOwner.Lock());
        FOwner.FTexts.Set(TTreeNodeData::txID, kDefaultID);
        FOwner.FTexts.Set(TTreeNodeData::txPassword, kDefaultPassword);
        FStrictPort.store(0);
    }
    FOwner.KeysChanged();
}

std::string TIDData::ID() const {
    std::lock_guard lock(FOwner.Lock());
    return FOwner.FTexts.Copy(TTreeNodeData::txID);
}

void TIDData::SetID(std::string value) {
    FOwner.SetKeyText(TTreeNodeData::txID, value);
}

void TIDData::SetStrictPort(uint16_t value) {
    // exchange stores and compares in one step, so of two threads that set the same new port only
    // one reports the change.
    if (FStrictPort.exchange(value) != value) FOwner.KeysChanged();
}

std::string TIDData::Password() const {
    std::lock_guard lock(FOwner.Lock());
    return FOwner.FTexts.Copy(TTreeNodeData::txPassword);
}

void TIDData::SetPassword(std::string_view value) {
    std::string password(value.substr(0, Utf8PrefixLength(value, kPasswordLength)));
    password.append(kPasswordLength - Utf8Length(password), '0');
    std::lock_guard lock(FOwner.Lock());
    FOwner.FTexts.Set(TTreeNodeData::txPassword, password);
}

std::string TIDData::AsString() const {
    std::lock_guard lock(FOwner.Lock());
    return std::to_string(FStrictPort.load()) + "," + FOwner.FTexts.Copy(TTreeNodeData::txID);
}

void TIDData::SetAsString(std::string_view value) {
    // Pieces between commas; a comma at the very end adds no empty piece.
    std::vector<std::string_view> pieces;
    for (size_t at = 0; at < value.size();) {
        const size_t comma = value.find(',', at);
        if (comma == std::string_view::npos) {
            pieces.push_back(value.substr(at));
            break;
        }
        pieces.push_back(value.substr(at, comma - at));
        at = comma + 1;
    }
    {
        // An empty identifier keeps the cleared one: written back as "port," it would read as
        // another identifier.
        std::string_view id = kDefaultID;
        uint16_t strictPort = 0;
        if (pieces.size() == 1) {
            if (!pieces[0].empty()) id = pieces[0];
        } else if (pieces.size() == 2 || pieces.size() == 3) {
            strictPort = static_cast<uint16_t>(ReadIntOrZero(pieces[0]) & 0xFFFF);
            if (!pieces[1].empty()) id = pieces[1];
        }
        std::lock_guard lock(FOwner.Lock());
        FOwner.FTexts.Set(TTreeNodeData::txID, id);
        FOwner.FTexts.Set(TTreeNodeData::txPassword, kDefaultPassword);
        FStrictPort.store(strictPort);
    }
    FOwner.KeysChanged();
}

// ---- TPhoneBook

void TPhoneBook::ClearLocked() {
    FOwner.FTexts.Set(TTreeNodeData::txPhone0, {});
    FOwner.FTexts.Set(TTreeNodeData::txPhone1, {});
    FOwner.FTexts.Set(TTreeNodeData::txNumsOfMonth, {});
    const TCustomTimeTable cleared;
    FTypeOfDay = cleared.TypeOfDay();
    FCheckByDayWeek = cleared.CheckByDayWeek();
    FTimeBefore = cleared.TimeBefore();
    FTimeAfter = cleared.TimeAfter();
}

void TPhoneBook::Clear() {
    {
        std::lock_guard lock(FOwner.Lock());
        ClearLocked();
        FMode.store(pmDisable);
    }
    FCallFailed.store(false);
    FOwner.KeysChanged();
}

std::string TPhoneBook::Phone0() const {
    std::lock_guard lock(FOwner.Lock());
    return FOwner.FTexts.Copy(TTreeNodeData::txPhone0);
}

void TPhoneBook::SetPhone0(std::string value) {
    FOwner.SetKeyText(TTreeNodeData::txPhone0, value);
}

std::string TPhoneBook::Phone1() const {
    std::lock_guard lock(FOwner.Lock());
    return FOwner.FTexts.Copy(TTreeNodeData::txPhone1);
}

void TPhoneBook::SetPhone1(std::string value) {
    FOwner.SetKeyText(TTreeNodeData::txPhone1, value);
}

std::string TPhoneBook::NumsOfMonth() const {
    std::lock_guard lock(FOwner.Lock());
    return FOwner.FTexts.Copy(TTreeNodeData::txNumsOfMonth);
}

void TPhoneBook::SetNumsOfMonth(const std::string& value) {
    std::lock_guard lock(FOwner.Lock());
    FOwner.FTexts.Set(TTreeNodeData::txNumsOfMonth, value);
}

TTypeOfDay TPhoneBook::TypeOfDay() const {
    std::lock_guard lock(FOwner.Lock());
    return FTypeOfDay;
}

void TPhoneBook::SetTypeOfDay(TTypeOfDay value) {
    std::lock_guard lock(FOwner.Lock());
    FTypeOfDay = value;
}

bool TPhoneBook::CheckByDayWeek() const {
    std::lock_guard lock(FOwner.Lock());
    return FCheckByDayWeek;
}

void TPhoneBook::SetCheckByDayWeek(bool value) {
    std::lock_guard lock(FOwner.Lock());
    FCheckByDayWeek = value;
}

double TPhoneBook::TimeBefore() const {
    std::lock_guard lock(FOwner.Lock());
    return FTimeBefore;
}

void TPhoneBook::SetTimeBefore(double value) {
    std::lock_guard lock(FOwner.Lock());
    FTimeBefore = value;
}

double TPhoneBook::TimeAfter() const {
    std::lock_guard lock(FOwner.Lock());
    return FTimeAfter;
}

void TPhoneBook::SetTimeAfter(double value) {
    std::lock_guard lock(FOwner.Lock());
    FTimeAfter = value;
}

bool TPhoneBook::Executable(const TSystemTime& now) {
    if (Mode() == pmDisable) return false;
    TCustomTimeTable schedule;
    {
        std::lock_guard lock(FOwner.Lock());
        schedule.SetNumsOfMonth(FOwner.FTexts.Copy(TTreeNodeData::txNumsOfMonth));
        schedule.SetTypeOfDay(FTypeOfDay);
        schedule.SetCheckByDayWeek(FCheckByDayWeek);
        schedule.SetTimeBefore(FTimeBefore);
        schedule.SetTimeAfter(FTimeAfter);
    }
    return schedule.Executable(now);
}

// Membership in the queue list is itself the mark; the record keeps no flag that could disagree
// with it.
bool TPhoneBook::MarkPhoneBook() const {
    const auto queue = ViewList(vsMarkPhoneBook);
    return queue && queue->Contains(&FOwner);
}

std::string TPhoneBook::PhonePattern(std::string_view value, bool strict) {
    if (value.empty()) return {};
    std::string pattern;
    if (strict) {
        pattern = value;
    } else {
        for (const char c : value) {
            if (c != ' ') pattern += c;
        }
        // At most one prefix goes: "+7 812 555" becomes "+7812555" and then "812555", keeping its
        // 8, while "8 812 555" also ends as "812555". Only the pattern is changed this way, not
        // the stored numbers.
        if (pattern.starts_with("+7"))
            pattern.erase(0, 2);
        else if (pattern.starts_with("8"))
            pattern.erase(0, 1);
    }
    return std::string(TrimBlanks(pattern));
}

int TPhoneBook::IndexOfPattern(std::string_view pattern) const {
    if (pattern.empty()) return -1;
    std::lock_guard lock(FOwner.Lock());
    if (FOwner.FTexts.Get(TTreeNodeData::txPhone0).find(pattern) != std::string::npos) return 0;
    if (FOwner.FTexts.Get(TTreeNodeData::txPhone1).find(pattern) != std::string::npos) return 1;
    return -1;
}

int TPhoneBook::IndexOf(std::string_view value, bool strict) const {
    return IndexOfPattern(PhonePattern(value, strict));
}

std::string TPhoneBook::AsString() const {
    // The mode changes with the numbers under the lock: the text shows them together.
    std::lock_guard lock(FOwner.Lock());
    return WriteCommaText({FOwner.FTexts.Copy(TTreeNodeData::txPhone0),
                           FOwner.FTexts.Copy(TTreeNodeData::txPhone1), std::to_string(Mode()),
                           WriteBoolean(FCheckByDayWeek), std::to_string(FTypeOfDay),
                           FOwner.FTexts.Copy(TTreeNodeData::txNumsOfMonth),
                           WriteTimeText(FTimeBefore), WriteTimeText(FTimeAfter)});
}

void TPhoneBook::SetAsString(std::string_view value) {
    const auto items = ReadCommaText(value);
    TPhoneCallMode mode = pmDisable;
    if (items.size() >= 3) {
        const int32_t read = ReadIntOrZero(items[2]);
        mode = read >= pmDisable && read < pmTop ? static_cast<TPhoneCallMode>(read) : pmDisable;
    }
    {
        std::lock_guard lock(FOwner.Lock());
        ClearLocked();
        FOwner.FTexts.Set(TTreeNodeData::txPhone0, items.empty() ? "" : TrimBlanks(items[0]));
        FOwner.FTexts.Set(TTreeNodeData::txPhone1, items.size() < 2 ? "" : TrimBlanks(items[1]));
        if (items.size() == 8) {
            FCheckByDayWeek = ReadBoolean(items[3], true);
            FTypeOfDay = static_cast<TTypeOfDay>(ReadIntOrZero(items[4]) & 0xFF);
            FOwner.FTexts.Set(TTreeNodeData::txNumsOfMonth, items[5]);
            FTimeBefore = ReadTimeText(items[6]).value_or(0);
            FTimeAfter = ReadTimeText(items[7]).value_or(0);
        }
        FMode.store(mode);
    }
    FCallFailed.store(false);
    FOwner.KeysChanged();
}

// ---- TIOStateIndicator

TIOStateIndicator::~TIOStateIndicator() {
    delete FActivity.load();
}

TIOStateIndicator::TActivity& TIOStateIndicator::Activity() {
    TActivity* activity = FActivity.load(std::memory_order_acquire);
    if (activity) return *activity;
    auto made = std::make_unique<TActivity>();
    if (FActivity.compare_exchange_strong(activity, made.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire))
        return *made.release();
    return *activity;  // another thread made it first
}

void TIOStateIndicator::Clear() {
    SetLeftIcon(0);
    SetRightIcon(0);
    if (TActivity* activity = FActivity.load(std::memory_order_acquire)) {
        activity->LeftIconTimer.store(0);
        activity->RightIconTimer.store(0);
    }
}

void TIOStateIndicator::SetIcon(std::atomic<uint8_t> TActivity::*icon,
                                std::atomic<double> TActivity::*timer, uint8_t value) {
    if (value != 0 && value != 5 && value != 6) return;
    // No icon has shown yet: 0 changes nothing.
    if (value == 0 && !FActivity.load(std::memory_order_acquire)) return;
    TActivity& activity = Activity();
    if ((activity.*icon).exchange(value) == value) return;
    (activity.*timer).store(Now());
    if (value == 0) return;
    const int64_t now = SteadyMs();
    RefreshBy(activity.ShowRefreshDue, now, now);
    RefreshBy(activity.ClearRefreshDue, now + static_cast<int64_t>(kShowMs), now);
}

// With latest at 1000, a change at 1010 takes max(1010, 1050) = 1050 and posts with a delay of 40
// ms; a change at 1020 then finds 1050 still ahead and posts nothing. A failed exchange reloads
// posted, so a thread that loses the race tests again whether the winner's refresh serves it too.
// Both callers pass a due time not before now, so the delay cannot be negative.
void TIOStateIndicator::RefreshBy(std::atomic<int64_t>& latest, int64_t due, int64_t now) {
    int64_t posted = latest.load();
    int64_t at = 0;
    do {
        if (posted >= due) return;
        at = std::max(due, posted + kRefreshGapMs);
    } while (!latest.compare_exchange_weak(posted, at));
    FOwner.Refresh({}, static_cast<uint32_t>(at - now));
}

void TIOStateIndicator::Check(double now) {
    TActivity* activity = FActivity.load(std::memory_order_acquire);
    if (!activity) return;
    const int64_t steady = SteadyMs();
    CheckIcon(*activity, &TActivity::LeftIcon, &TActivity::LeftIconTimer, now, steady);
    CheckIcon(*activity, &TActivity::RightIcon, &TActivity::RightIconTimer, now, steady);
}

void TIOStateIndicator::CheckIcon(TActivity& activity, std::atomic<uint8_t> TActivity::*icon,
                                  std::atomic<double> TActivity::*timer, double now,
                                  int64_t steady) {
    if ((activity.*icon).load() == 0) return;
    const double shown = MillisecondsBetween((activity.*timer).load(), now);
    if (shown > kShowMs) {
        SetIcon(icon, timer, 0);
        return;
    }
    // The local clock counts whole milliseconds, so the refresh posted to clear the icon can find
    // it a moment short of its show time: then another one comes once the time is over.
    const auto left = static_cast<int64_t>(std::ceil(kShowMs - std::max(shown, 0.0)));
    RefreshBy(activity.ClearRefreshDue, steady + left + 1, steady);
}

// ---- TTreeNodeData

std::mutex& TTreeNodeData::Lock() const {
    auto& locks = RecordLocks();
    const auto address = reinterpret_cast<std::uintptr_t>(this);
    return locks[(address * 0x9E3779B97F4A7C15u >> 32) % locks.size()].Lock;
}

TTreeNodeData::TTreeNodeData(TPrivate)
    : FPhoneBook(*this),
      FIntern(this, ctInternal, true),
      FExtern(this, ctExternal, true),
      FID(*this),
      FIOState(*this),
      FDateCreate(Now()),
      FRevision(FirstRevision()) {}

TTreeNodeData::~TTreeNodeData() = default;

std::shared_ptr<TTreeNodeData> TTreeNodeData::Create() {
    auto object = CreateCleared();
    object->JoinAllObjects();
    return object;
}

std::shared_ptr<TTreeNodeData> TTreeNodeData::CreateCleared() {
    // make_shared needs a public constructor; the private TPrivate tag keeps other code from using
    // it, so records are born under a shared_ptr, as shared_from_this requires.
    auto object = std::make_shared<TTreeNodeData>(TPrivate{});
    object->Clear();
    return object;
}

void TTreeNodeData::JoinAllObjects() {
    auto all = AllObjects();
    if (!all) return;
    {
        std::lock_guard lock(Lock());
        FList = all;
    }
    all->Add(shared_from_this());
}

void TTreeNodeData::Clear() {
    {
        std::lock_guard lock(Lock());
        FTexts.Set(txName, kNoName);
        FTexts.Set(txCommaText, {});
    }
    FPort.store(0);
    FPhoneBook.Clear();
    FID.Clear();
    FIOState.SetLeftIcon(0);
    FIOState.SetRightIcon(0);
    KeysChanged();
}

void TTreeNodeData::Destroy() {
    if (FDestroyed.exchange(true)) return;
    const auto self = shared_from_this();
    const auto hooks = ObjectDestroyHooks();
    if (hooks) {
        try {
            hooks->ClearConsoleReferences(*this);
        } catch (...) {
        }
    }
    ClearFieldsData(static_cast<const void*>(this));

    for (int style = 0; style < kViewStyleCount; ++style) {
        if (const auto list = ViewList(static_cast<TXViewStyle>(style))) list->Remove(this);
    }
    if (const auto group = List()) group->Remove(this);
    for (const auto& list : MemberLists()) list->Remove(this);

    if (hooks) {
        try {
            hooks->ReleaseModems(*this);
        } catch (...) {
        }
    }

    const auto server = ServerController();
    if (server && server->Mode() == smRun) {
        if (const auto binding = InternBinding()) {
            try {
                if (server->StopListeningSocket(*binding)) {
                    if (FIntern.TypeIOStream() == tioTIdContext) FIntern.Close(scServerInit);
                    SetInternBinding(nullptr);
                }
            } catch (...) {
            }
        }
        if (FExtern.Connected()) FExtern.Close(scServerInit);
    }

    FIntern.Clear();
    FExtern.Clear();
    std::lock_guard lock(Lock());
    FList.reset();
}

std::string TTreeNodeData::Name() const {
    std::lock_guard lock(Lock());
    return FTexts.Copy(txName);
}

void TTreeNodeData::SetName(std::string value) {
    SetKeyText(txName, value);
}

void TTreeNodeData::SetKeyText(TText text, std::string_view value) {
    {
        std::lock_guard lock(Lock());
        if (FTexts.Get(text) == value) return;
        FTexts.Set(text, value);
    }
    KeysChanged();
}

std::string TTreeNodeData::Path() const {
    std::lock_guard lock(Lock());
    return FTexts.Copy(txPath);
}

bool TTreeNodeData::HasPath(std::string_view path) const {
    std::lock_guard lock(Lock());
    return FTexts.Get(txPath) == path;
}

void TTreeNodeData::SetPath(std::string value) {
    {
        std::lock_guard lock(Lock());
        FTexts.Set(txPath, value);
    }
    Revised();
}

std::string TTreeNodeData::CommaText() const {
    std::lock_guard lock(Lock());
    return FTexts.Copy(txCommaText);
}

void TTreeNodeData::SetCommaText(std::string value) {
    {
        std::lock_guard lock(Lock());
        FTexts.Set(txCommaText, value);
    }
    Revised();
}

void TTreeNodeData::SetPort(uint16_t value) {
    if (value == Port()) return;
    // The old port is wound down while FPort still holds its number, so a failed stop is logged
    // with the right port. FPort changes only after the binding is gone.
    if (InternBinding()) {
        SetInternPortListened(false);
        if (FIntern.Connected()) FIntern.Close(scServerInit);
        SetInternBinding(nullptr);
    }
    FPort.store(value);
    KeysChanged();
}

void TTreeNodeData::SetBrushingColor(TColor value) {
    if (value == BrushingColor()) return;
    const auto self = shared_from_this();
    // Judged by whether a stream object is attached, not by Connected. An attached object that
    // loses its highlight leaves vsBgColorActive; an unattached one enters vsBleachedUnactive
    // instead.
    const bool attached = FExtern.TypeIOStream() != tioNoObject;
    const auto add = [&](TXViewStyle style) {
        if (const auto list = ViewList(style)) list->Add(self);
    };
    const auto remove = [&](TXViewStyle style) {
        if (const auto list = ViewList(style)) list->Remove(this);
    };
    if (value == clWindow) {
        remove(vsBgColor);
        if (attached)
            remove(vsBgColorActive);
        else
            add(vsBleachedUnactive);
    } else {
        add(vsBgColor);
        if (attached) add(vsBgColorActive);
        remove(vsBleachedUnactive);
    }
    FBrushingColor.store(value);
}

void TTreeNodeData::SetInternPortMode(uint8_t value) {
    if (value >= kInternPortModeCount || FInternPortMode.exchange(value) == value) return;
    ListenAsModeAsks(false);
}

void TTreeNodeData::ListenAsModeAsks(bool onDemand) {
    const auto server = ServerController();
    if (!server || server->Mode() != smRun) return;
    switch (InternPortMode()) {
        case ipmOnDemand:
            SetInternPortListened(onDemand);
            break;
        case ipmWithExternal:
            SetInternPortListened(FExtern.TypeIOStream() != tioNoObject);
            break;
        case ipmAlways:
            SetInternPortListened(true);
            break;
    }
}

std::shared_ptr<TServerBinding> TTreeNodeData::InternBinding() const {
    std::lock_guard lock(Lock());
    return FInternBinding;
}

void TTreeNodeData::SetInternBinding(std::shared_ptr<TServerBinding> binding) {
    std::shared_ptr<TServerBinding> old;
    {
        std::lock_guard lock(Lock());
        if (FInternBinding == binding) return;
        old = std::exchange(FInternBinding, std::move(binding));
    }
    if (!old) return;
    if (const auto server = ServerController()) {
        try {
            server->DeleteBinding(*old);
        } catch (...) {
        }
    }
}

bool TTreeNodeData::InternPortListened() const {
    const auto binding = InternBinding();
    if (!binding) return false;
    const auto server = ServerController();
    try {
        return server && server->Listening(*binding);
    } catch (...) {
        // A failing query counts as not listening.
        return false;
    }
}

void TTreeNodeData::SetInternPortListened(bool value) {
    if (value == InternPortListened()) return;
    const auto server = ServerController();
    if (!server || !server->ServerActive()) return;
    auto binding = InternBinding();
    if (!binding) {
        try {
            binding = server->AddPort(*this);
        } catch (...) {
            binding = nullptr;
        }
        if (!binding) return;
        SetInternBinding(binding);
    }
    const auto attempt = [&](bool (TServerControllerLink::*operation)(TServerBinding&)) {
        try {
            return ((*server).*operation)(*binding);
        } catch (...) {
            return false;
        }
    };
    const std::string port = std::to_string(Port());
    if (value) {
        if (!attempt(&TServerControllerLink::StartListeningSocket)) {
            AddToLogBox("Не удалось запустить прослушку порта " + port + ".", lbError,
                        weak_from_this().lock());
            SetInternBinding(nullptr);
        }
    } else if (!attempt(&TServerControllerLink::StopListeningSocket)) {
        AddToLogBox("Не удалось остановить прослушку порта " + port + ".", lbError,
                    weak_from_this().lock());
    }
    // The row's connection picture shows whether the port listens, whoever asked for it.
    Refresh({}, 0);
}

std::shared_ptr<TTreeNodeDataList> TTreeNodeData::List() const {
    std::lock_guard lock(Lock());
    return FList.lock();
}

void TTreeNodeData::SetList(const std::shared_ptr<TTreeNodeDataList>& value) {
    const auto current = List();
    if (value && value == current) return;
    if (current && current != AllObjects()) {
        current->Remove(this);
        const auto unknown = ViewList(vsUnknown);
        if (unknown && unknown != current) unknown->Remove(this);
    }
    if (!value) return;
    {
        std::lock_guard lock(Lock());
        FList = value;
    }
    Revised();
    value->Add(shared_from_this());
}

int TTreeNodeData::Index() const {
    const auto all = AllObjects();
    return all ? all->IndexOf(this) : -1;
}

std::string TTreeNodeData::FullPathAndName() const {
    std::lock_guard lock(Lock());
    std::string text(FTexts.Get(txPath));
    return text.append(FTexts.Get(txName));
}

std::string TTreeNodeData::InlineCommaText() const {
    std::string line;
    for (const auto& item : ReadCommaText(CommaText())) line += item + " ";
    return line;
}

bool TTreeNodeData::MarkAsUnknown() const {
    const auto unknown = ViewList(vsUnknown);
    return unknown && unknown->Contains(this);
}

void TTreeNodeData::Refresh(std::string_view msg, uint32_t delay) {
    if (Destroyed()) return;
    // lock() gives null where shared_from_this would throw, for example when no shared_ptr owns
    // the record any longer.
    if (auto self = weak_from_this().lock())
        AddToLogBoxDelayed(msg, lbRowRefresh, delay, std::move(self));
}

int TTreeNodeData::ConnectionImageIndex() const {
    return ConnectionImageIndex(ServerController().get());
}

int TTreeNodeData::ConnectionImageIndex(const TServerControllerLink* server) const {
    if (!server) return 0;
    switch (server->Mode()) {
        case smRun: {
            // A connected internal side decides the image by itself: 4 with the external side, 3
            // without. Only when it is absent does listening matter, choosing 2 over 11 with an
            // external connection and 1 over 10 when idle.
            const bool internal = FIntern.Connected();
            const bool external = FExtern.Connected();
            if (internal && external) return 4;
            if (internal) return 3;
            if (external) return InternPortListened() ? 2 : 11;
            return InternPortListened() ? 1 : 10;
        }
        case smStart:
        case smStop:
            return 9;
        default:
            return 0;
    }
}

namespace {

// Whether a membership is the one in list: a list is known by its shared ownership, which outlives
// it as long as a membership refers to it.
bool IsList(const std::weak_ptr<TTreeNodeDataList>& member,
            const std::weak_ptr<const TTreeNodeDataList>& list) {
    return !member.owner_before(list) && !list.owner_before(member);
}

}  // namespace

void TTreeNodeData::JoinList(const std::shared_ptr<TTreeNodeDataList>& list, uint32_t slot) {
    std::lock_guard lock(Lock());
    std::erase_if(FMemberOf, [](const TMembership& member) { return member.List.expired(); });
    for (TMembership& member : FMemberOf) {
        if (IsList(member.List, list)) {
            member.Slot = slot;
            return;
        }
    }
    FMemberOf.push_back({list, slot});
}

void TTreeNodeData::LeaveList(const TTreeNodeDataList* list) {
    const auto known = list->weak_from_this();
    std::lock_guard lock(Lock());
    std::erase_if(FMemberOf, [&](const TMembership& member) { return IsList(member.List, known); });
}

std::optional<uint32_t> TTreeNodeData::SlotIn(const TTreeNodeDataList* list) const {
    const auto known = list->weak_from_this();
    std::lock_guard lock(Lock());
    for (const TMembership& member : FMemberOf) {
        if (IsList(member.List, known)) return member.Slot;
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<TTreeNodeDataList>> TTreeNodeData::MemberLists() const {
    std::vector<std::shared_ptr<TTreeNodeDataList>> lists;
    std::lock_guard lock(Lock());
    for (const TMembership& member : FMemberOf) {
        if (auto list = member.List.lock()) lists.push_back(std::move(list));
    }
    return lists;
}

void TTreeNodeData::KeysChanged() {
    if (KeysChangeDeferred()) return;
    Revised();
    for (const auto& list : MemberLists()) list->RefreshKeysOf(*this);
}

}  // namespace identsrv
