/*
 * Reads a descriptor in chunks and cuts them into lines: each completed read gives its bytes to
 * Take, which calls the handler for finished lines, and then the next read starts. FLine and
 * FOverlong carry an unfinished line over from one read to the next.
 */
#include "tools/modemsim/ControlInput.h"

#include <utility>

#include "platform/TextForms.h"

namespace identsrv::modemsim {

TControlInput::TControlInput(asio::io_context& io, int fd, THandler handler)
    : FInput(io), FHandler(std::move(handler)) {
    std::error_code error;
    FInput.assign(fd, error);
}

void TControlInput::Start() {
    if (FInput.is_open()) Read();
}

void TControlInput::Read() {
    FInput.async_read_some(asio::buffer(FBuffer), [this](std::error_code error, size_t count) {
        Take(FBuffer.data(), count);
        if (!error) {
            Read();
        } else if (!FLine.empty()) {
            // The last line may come without its line end.
            Take("\n", 1);
        }
    });
}

void TControlInput::Take(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c != '\n') {
            if (FLine.size() < kMaxLine) {
                FLine.push_back(c);
            } else {
                // Stays set across reads until the line ends, so that the line is dropped instead
                // of being handled cut short.
                FOverlong = true;
            }
            continue;
        }
        const std::string line(TrimBlanks(FLine, " \t\r"));
        if (!FOverlong && !line.empty()) FHandler(line);
        FLine.clear();
        FOverlong = false;
    }
}

}  // namespace identsrv::modemsim
