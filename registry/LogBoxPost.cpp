#include "registry/LogBoxPost.h"

#include <atomic>

namespace identsrv {

namespace {

std::atomic<std::shared_ptr<TLogBoxReceiver>>& Receiver() {
    static std::atomic<std::shared_ptr<TLogBoxReceiver>> receiver;
    return receiver;
}

}  // namespace

void SetLogBoxReceiver(std::shared_ptr<TLogBoxReceiver> receiver) {
    Receiver().store(std::move(receiver));
}

void AddToLogBoxDelayed(std::string_view text, int32_t logBoxType, uint32_t delayMs,
                        TLogBoxData data) {
    if (const auto receiver = Receiver().load()) {
        receiver->Add(text, logBoxType, delayMs, std::move(data));
    }
}

void ClearFieldsData(const void* data) {
    if (const auto receiver = Receiver().load()) receiver->ClearFieldsData(data);
}

}  // namespace identsrv
