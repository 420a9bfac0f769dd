#include "registry/LogBoxPost.h"

namespace identsrv {

namespace {

TProcessSlot<TLogBoxReceiver>& Receiver() {
    // Constructed on first call, so use during static initialisation still finds it ready.
    static TProcessSlot<TLogBoxReceiver> receiver;
    return receiver;
}

}  // namespace

TLogBoxInstallation::TLogBoxInstallation(std::shared_ptr<TLogBoxReceiver> box)
    : TSlotInstallation(Receiver(), std::move(box), "the log box") {}

void AddToLogBoxDelayed(std::string_view text, int32_t logBoxType, uint32_t delayMs,
                        TLogBoxData data) {
    if (const auto receiver = Receiver().Get()) {
        receiver->Add(text, logBoxType, delayMs, std::move(data));
    }
}

void AddToLogBox(std::string_view text, int32_t logBoxType, TLogBoxData data) {
    AddToLogBoxDelayed(text, logBoxType, 0, std::move(data));
}

void ClearFieldsData(const void* data) {
    if (const auto receiver = Receiver().Get()) receiver->ClearFieldsData(data);
}

}  // namespace identsrv
