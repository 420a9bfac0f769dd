/*
 * Drives a serial line through a single non-blocking descriptor, FFd, where -1 means closed and
 * each operation needing the line checks for that first. Open gets the descriptor and its lock,
 * Apply then shapes the line through termios, and callers alternate between the two waits and
 * ReadSome or WriteSome, which return 0 instead of blocking. Close ends all of this and may be
 * repeated, since it resets FFd.
 */
#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

namespace identsrv {

namespace {

// Keep this in ascending order: NearestSpeed relies on it to settle ties upwards.
constexpr std::pair<uint32_t, speed_t> kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},        {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},        {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},      {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},  {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

// The entry of the known rate nearest to baudRate (the higher of two as near).
const std::pair<uint32_t, speed_t>& NearestSpeed(uint32_t baudRate) {
    // The larger value is the one subtracted from, because an unsigned difference would wrap
    // around.
    const auto distance = [baudRate](uint32_t rate) {
        return rate > baudRate ? rate - baudRate : baudRate - rate;
    };
    const auto* nearest = &kSpeeds[0];
    for (const auto& entry : kSpeeds) {
        // With <= a later entry wins a tie: 1500 is 300 away from both 1200 and 1800, and 1800 is
        // taken.
        if (distance(entry.first) <= distance(nearest->first)) nearest = &entry;
    }
    return *nearest;
}

tcflag_t CharacterSize(uint8_t byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

TSerialWait Wait(int fd, short events, std::chrono::milliseconds timeout) {
    if (fd < 0) return TSerialWait::Failed;
    pollfd item{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&item, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return TSerialWait::Failed;
    if (ready == 0) return TSerialWait::TimedOut;
    // Requested events are tested before anything else, so a line that hung up with bytes still
    // unread reports Ready; a hangup or error alone falls through to Failed.
    if (item.revents & events) return TSerialWait::Ready;
    return TSerialWait::Failed;
}

}  // namespace

TSerialDevice::~TSerialDevice() {
    Close();
}

bool TSerialDevice::Open(const std::string& path) {
    Close();
    if (path.empty()) return false;
    // O_NOCTTY keeps the device from becoming the controlling terminal, O_NONBLOCK keeps the open
    // from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of executed programs.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // The lock belongs to this open file, so a second Open of the same device fails here, even
    // within this process, until the descriptor is closed.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    FFd = fd;
    return true;
}

void TSerialDevice::Close() {
    if (FFd < 0) return;
    ::close(FFd);
    FFd = -1;
}

uint32_t TSerialDevice::SupportedBaudRate(uint32_t baudRate) {
    return NearestSpeed(baudRate).first;
}

// Starts from the current termios state, so whatever is not changed below stays as the device had
// it. cfmakeraw has to run before the flag changes, since it resets character size, parity and
// IXON itself.
bool TSerialDevice::Apply(const TSerialLineSettings& settings) {
    termios tio{};
    if (FFd < 0 || ::tcgetattr(FFd, &tio) != 0) return false;
    const speed_t speed = NearestSpeed(settings.BaudRate).second;
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    // Clearing HUPCL stops the last close from dropping the modem lines.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    // CLOCAL makes the line ignore carrier, so a device that raises none still works.
    tio.c_cflag |= CREAD | CLOCAL | CharacterSize(settings.ByteSize);
    switch (settings.Parity) {
        case 1:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            tio.c_cflag |= PARENB;
            break;
        // CMSPAR makes the parity bit constant: 1 with PARODD (mark), 0 without it (space).
        case 3:
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 4:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (settings.StopBits != 0) tio.c_cflag |= CSTOPB;
    if (settings.RtsCtsFlow) tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    if (settings.CheckParity && settings.Parity != 0) tio.c_iflag |= INPCK;
    if (settings.XonXoffOut) tio.c_iflag |= IXON;
    if (settings.XonXoffIn) tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = static_cast<cc_t>(settings.XonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(settings.XoffChar);
    // cfmakeraw leaves VMIN at 1; zero in both makes a read return at once with whatever is
    // queued.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(FFd, TCSANOW, &tio) != 0) return false;

    int lines = 0;
    // A pseudo-terminal has no modem lines, so a failure here does not fail Apply.
    if (::ioctl(FFd, TIOCMGET, &lines) == 0) {
        if (settings.RaiseDtr) lines = *settings.RaiseDtr ? lines | TIOCM_DTR : lines & ~TIOCM_DTR;
        // Under hardware handshake the driver moves RTS itself, so the requested state is not
        // imposed.
        if (settings.RaiseRts && !settings.RtsCtsFlow)
            lines = *settings.RaiseRts ? lines | TIOCM_RTS : lines & ~TIOCM_RTS;
        ::ioctl(FFd, TIOCMSET, &lines);
    }
    return true;
}

TSerialWait TSerialDevice::WaitReadable(std::chrono::milliseconds timeout) const {
    return Wait(FFd, POLLIN, timeout);
}

TSerialWait TSerialDevice::WaitWritable(std::chrono::milliseconds timeout) const {
    return Wait(FFd, POLLOUT, timeout);
}

ssize_t TSerialDevice::ReadSome(char* buffer, size_t size) const {
    if (FFd < 0) return -1;
    ssize_t done;
    do {
        done = ::read(FFd, buffer, size);
    } while (done < 0 && errno == EINTR);
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return done;
}

ssize_t TSerialDevice::WriteSome(const char* data, size_t size) const {
    if (FFd < 0) return -1;
    ssize_t done;
    do {
        done = ::write(FFd, data, size);
    } while (done < 0 && errno == EINTR);
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return done;
}

uint32_t TSerialDevice::ModemStatus() const {
    int lines = 0;
    if (FFd < 0 || ::ioctl(FFd, TIOCMGET, &lines) != 0) return 0;
    uint32_t status = 0;
    if (lines & TIOCM_CTS) status |= kCts;
    if (lines & TIOCM_DSR) status |= kDsr;
    if (lines & TIOCM_RNG) status |= kRing;
    if (lines & TIOCM_CAR) status |= kCarrier;
    return status;
}

bool TSerialDevice::SetModemLines(bool dtr, bool rts) const {
    int lines = 0;
    if (FFd < 0 || ::ioctl(FFd, TIOCMGET, &lines) != 0) return false;
    // Changing bits in the state just read leaves the other modem lines as they were.
    lines = dtr ? lines | TIOCM_DTR : lines & ~TIOCM_DTR;
    lines = rts ? lines | TIOCM_RTS : lines & ~TIOCM_RTS;
    return ::ioctl(FFd, TIOCMSET, &lines) == 0;
}

bool TSerialDevice::QueueCounts(uint32_t& input, uint32_t& output) const {
    int in = 0;
    int out = 0;
    // Both counts are fetched before either output is assigned, so on failure the caller's
    // variables keep their values.
    if (FFd < 0 || ::ioctl(FFd, TIOCINQ, &in) != 0 || ::ioctl(FFd, TIOCOUTQ, &out) != 0)
        return false;
    input = static_cast<uint32_t>(in);
    output = static_cast<uint32_t>(out);
    return true;
}

bool TSerialDevice::Flush() const {
    return FFd >= 0 && ::tcflush(FFd, TCIOFLUSH) == 0;
}

}  // namespace identsrv
