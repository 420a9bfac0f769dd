// A log box for tests that keeps every entry posted to it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "registry/LogBoxPost.h"

namespace identsrv::test {

struct TPosted {
    std::string Text;
    int32_t Type;
    uint32_t Delay;
    TLogBoxData Data;

    // What the entry is about as T; null when it is about something else.
    template <class T>
    std::shared_ptr<T> Subject() const {
        return LogBoxSubject<T>(Data);
    }
    // What the entry is about; null for nothing.
    const void* Address() const { return LogBoxSubjectAddress(Data); }
};

// A log box that keeps what is posted (up to a cap, the oldest going first).
class TRecordingLogBox : public TLogBoxReceiver {
  public:
    explicit TRecordingLogBox(size_t cap = 1'000'000) : FCap(cap) {}

    void Add(std::string_view text, int32_t type, uint32_t delay, TLogBoxData data) override {
        std::lock_guard lock(FLock);
        if (FEntries.size() == FCap)
            FEntries.erase(FEntries.begin(), FEntries.begin() + static_cast<long>(FCap / 2));
        FEntries.push_back({std::string(text), type, delay, std::move(data)});
    }
    void ClearFieldsData(const void* data) override {
        std::lock_guard lock(FLock);
        for (auto& entry : FEntries) {
            if (LogBoxSubjectAddress(entry.Data) == data) entry.Data = std::monostate{};
        }
    }

    std::vector<TPosted> Entries() const {
        std::lock_guard lock(FLock);
        return FEntries;
    }
    std::vector<TPosted> OfType(int32_t type) const {
        std::vector<TPosted> found;
        for (auto& entry : Entries()) {
            if (entry.Type == type) found.push_back(entry);
        }
        return found;
    }
    size_t Count(int32_t type) const { return OfType(type).size(); }
    void Forget() {
        std::lock_guard lock(FLock);
        FEntries.clear();
    }

  private:
    const size_t FCap;
    mutable std::mutex FLock;
    std::vector<TPosted> FEntries;
};

}  // namespace identsrv::test
