/*
 * Keeps process-wide state in function-local statics, each created on first use: the view lists,
 * the current filter, the monitored object and the user password. TRegistryLifetime fills the list
 * slots when built and empties them when destroyed; in between, ViewList hands out shared pointers
 * to them. The lists, the monitored object and the password each have their own mutex, while the
 * filter is a lone atomic. FreePortList reads the all-objects list through ViewList as well.
 */
#include "registry/Registry.h"

#include <array>
#include <atomic>
#include <bitset>
#include <mutex>
#include <stdexcept>

#include "platform/Utf8.h"
#include "registry/ObjectRecord.h"

namespace identsrv {

namespace {

struct TViewLists {
    std::mutex Lock;
    std::array<std::shared_ptr<TTreeNodeDataList>, kViewStyleCount> Lists;
};

TViewLists& Lists() {
    static TViewLists lists;
    return lists;
}

std::atomic<TXViewStyle>& CurrentViewStyle() {
    static std::atomic<TXViewStyle> style{vsSelected};
    return style;
}

struct TMonitored {
    std::mutex Lock;
    std::weak_ptr<TTreeNodeData> Object;
    // Lets IsMonitored compare addresses without taking the lock; it is never dereferenced.
    std::atomic<const TTreeNodeData*> Identity{nullptr};
};

TMonitored& Monitored() {
    static TMonitored monitored;
    return monitored;
}

struct TUserPassword {
    std::mutex Lock;
    std::string Text{TIDData::kDefaultPassword};
};

TUserPassword& UserPasswordSlot() {
    static TUserPassword password;
    return password;
}

}  // namespace

const char* const kFreePortRanges =
    "717..728,732..740,743,745..746,755..756,766,768,778..779,781..799,802..809,811..827,"
    "834..846,849..859,862..872,874..885,889..899,904..909,914..988,1000..1009,1011..1020,"
    "1024..49151";

namespace {

void RefuseASecondRegistry(const TViewLists& views) {
    if (views.Lists[vsTotal])
        throw std::logic_error(
            "the object registry exists already: one engine at a time per process");
}

}  // namespace

TRegistryLifetime::TRegistryLifetime() {
    TViewLists& views = Lists();
    {
        std::lock_guard lock(views.Lock);
        RefuseASecondRegistry(views);
    }
    // Created outside the lock: creating a list posts an entry.
    std::array<std::shared_ptr<TTreeNodeDataList>, kViewStyleCount> created;
    created[vsTotal] = TTreeNodeDataList::CreateView(vsTotal);
    created[vsSelected] = TTreeNodeDataList::CreateView(vsSelected);
    for (int style = vsInternalActive; style <= vsBleachedUnactive; ++style)
        created[style] = TTreeNodeDataList::CreateView(static_cast<TXViewStyle>(style));
    std::lock_guard lock(views.Lock);
    // Checked again because the lock was free while the lists were created, and another registry
    // may have filled the slots meanwhile; throwing here leaves that registry's lists in place.
    RefuseASecondRegistry(views);
    views.Lists = std::move(created);
}

void TRegistryLifetime::DestroyObjects() {
    if (const auto all = AllObjects()) {
        for (const auto& object : all->Snapshot()) object->Destroy();
    }
}

TRegistryLifetime::~TRegistryLifetime() {
    // Objects go first, while ViewList can still hand out every list.
    DestroyObjects();
    constexpr std::array<TXViewStyle, kViewStyleCount> kFreeOrder = {
        vsBgColorActive,  vsBleachedUnactive, vsBgColor,        vsUnactive,
        vsMarkPhoneBook,  vsUnknown,          vsBothConnection, vsAnyConnection,
        vsExternalActive, vsInternalActive,   vsSelected,       vsTotal};
    TViewLists& views = Lists();
    for (const TXViewStyle style : kFreeOrder) {
        std::shared_ptr<TTreeNodeDataList> freed;  // let go outside the lock
        // Locals are destroyed in reverse order, so declaring the lock after freed unlocks the
        // mutex before the list reference is dropped.
        std::lock_guard lock(views.Lock);
        freed.swap(views.Lists[style]);
    }
    SetXViewStyle(vsSelected);
    SetMonitoredObject(nullptr);
    SetUserPassword("");
}

std::shared_ptr<TTreeNodeDataList> ViewList(TXViewStyle style) {
    if (style >= kViewStyleCount) return nullptr;
    TViewLists& views = Lists();
    std::lock_guard lock(views.Lock);
    return views.Lists[style];
}

int ViewCount(TXViewStyle style) {
    const auto list = ViewList(style);
    return list ? list->Count() : 0;
}

TXViewStyle XViewStyle() {
    return CurrentViewStyle().load();
}

void SetXViewStyle(TXViewStyle style) {
    CurrentViewStyle().store(style);
}

std::shared_ptr<TTreeNodeData> MonitoredObject() {
    TMonitored& monitored = Monitored();
    std::lock_guard lock(monitored.Lock);
    // Only a weak reference is kept, so this gives null once the object's last owner is gone.
    return monitored.Object.lock();
}

void SetMonitoredObject(const std::shared_ptr<TTreeNodeData>& object) {
    TMonitored& monitored = Monitored();
    std::lock_guard lock(monitored.Lock);
    monitored.Object = object;
    monitored.Identity.store(object.get());
}

bool IsMonitored(const TTreeNodeData* object) {
    // The null test is needed because Identity is also null when nothing is monitored, and a null
    // argument would otherwise match.
    return object && Monitored().Identity.load() == object;
}

std::string UserPassword() {
    TUserPassword& password = UserPasswordSlot();
    std::lock_guard lock(password.Lock);
    return password.Text;
}

void SetUserPassword(std::string_view value) {
    TUserPassword& password = UserPasswordSlot();
    std::lock_guard lock(password.Lock);
    password.Text =
        IsUserPassword(value) ? std::string(value) : std::string(TIDData::kDefaultPassword);
}

bool IsUserPassword(std::string_view value) {
    return Utf8Length(value) == TIDData::kPasswordLength;
}

TIntList FreePortList(const std::optional<TFreePortSettings>& project) {
    std::bitset<65536> taken;
    const auto take = [&](const std::string& text) {
        if (text.empty()) return;
        const TIntList ports(text);
        for (const int32_t port : ports.Values()) taken.set(static_cast<uint16_t>(port));
    };
    if (project) {
        take(project->ExternalListGSM);
        take(project->UnknownPorts);
        take(project->ExternalListEth);
        // The range test precedes the cast: a negative port would become a huge index, and
        // bitset::set throws std::out_of_range for an index outside the set.
        if (project->ManagerEnabled && project->ManagerPort > 0 && project->ManagerPort <= 0xFFFF)
            taken.set(static_cast<size_t>(project->ManagerPort));
    }
    if (const auto all = AllObjects()) {
        all->ForEach([&](const TTreeNodeDataList::TObject& object) { taken.set(object->Port()); });
    }
    const TIntList candidates(kFreePortRanges);
    TIntList ports;
    // With the manager enabled on port 720 and nothing else taken, the first range 717..728 gives
    // 717 to 719 and 721 to 728.
    for (const int32_t port : candidates.Values()) {
        if (!taken.test(static_cast<size_t>(port))) ports.Add(port);
    }
    return ports;
}

}  // namespace identsrv
