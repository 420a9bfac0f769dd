// The operator's control lines on a descriptor (the simulator's standard input), handed over one
// at a time without their line end and blanks. The end of the input ends the last line and the
// reading, nothing else.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <functional>
#include <string>

namespace identsrv::modemsim {

class TControlInput {
  public:
    using THandler = std::function<void(const std::string& line)>;

    // Takes fd over; lines longer than kMaxLine are dropped whole.
    TControlInput(asio::io_context& io, int fd, THandler handler);
    void Start();

    static constexpr size_t kMaxLine = 1024;

  private:
    void Read();
    void Take(const char* bytes, size_t count);

    asio::posix::stream_descriptor FInput;
    THandler FHandler;
    std::array<char, 4096> FBuffer{};
    std::string FLine;
    bool FOverlong = false;
};

}  // namespace identsrv::modemsim
