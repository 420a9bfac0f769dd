// A program-wide slot through which lower layers reach a part that an upper layer owns (the
// log box, the server controller, the main-thread dispatcher): read from any thread, filled by
// one installation at a time for that installation's lifetime.
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace identsrv {

template <class T>
class TProcessSlot {
  public:
    std::shared_ptr<T> Get() const { return FPart.load(); }

    // Puts part in the slot; refused with std::logic_error naming the slot while another part
    // is installed, since the program-wide reach of one part would be taken from the other.
    void Install(std::shared_ptr<T> part, std::string_view name) {
        std::shared_ptr<T> none;
        if (!FPart.compare_exchange_strong(none, std::move(part)))
            throw std::logic_error(std::string(name) +
                                   " is installed already: one engine at a time per process");
    }
    // Empties the slot if part is what it holds.
    void Remove(const std::shared_ptr<T>& part) {
        std::shared_ptr<T> expected = part;
        FPart.compare_exchange_strong(expected, nullptr);
    }

  private:
    std::atomic<std::shared_ptr<T>> FPart;
};

// Holds part in a slot from construction to destruction.
template <class T>
class TSlotInstallation {
  public:
    TSlotInstallation(TProcessSlot<T>& slot, std::shared_ptr<T> part, std::string_view name)
        : FSlot(slot), FPart(std::move(part)) {
        FSlot.Install(FPart, name);
    }
    ~TSlotInstallation() { FSlot.Remove(FPart); }
    TSlotInstallation(const TSlotInstallation&) = delete;
    TSlotInstallation& operator=(const TSlotInstallation&) = delete;

    const std::shared_ptr<T>& Part() const { return FPart; }

  private:
    TProcessSlot<T>& FSlot;
    const std::shared_ptr<T> FPart;
};

}  // namespace identsrv
