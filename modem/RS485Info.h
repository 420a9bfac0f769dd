// The settings of one COM port: the COM number, the line settings block, the time-outs and the
// two marks of the modem console and the autocall scheduler, with their one-line text form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace identsrv {

class TRS485;

// The line settings block as the project keeps it (28 bytes on the wire of the original layout).
struct TDCB {
    uint32_t DCBlength = 28;
    uint32_t BaudRate = 0;
    uint32_t Flags = 0;
    uint16_t wReserved = 0;
    uint16_t XonLim = 0;
    uint16_t XoffLim = 0;
    uint8_t ByteSize = 0;
    uint8_t Parity = 0;
    uint8_t StopBits = 0;
    uint8_t XonChar = 0;
    uint8_t XoffChar = 0;
    uint8_t ErrorChar = 0;
    uint8_t EofChar = 0;
    uint8_t EvtChar = 0;
    uint16_t wReserved1 = 0;
};

// The read and write time-outs, in milliseconds.
struct TCommTimeouts {
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};

// How a two-bit control line field of the flag word drives its line.
enum TSignalControl : uint8_t { scDISABLE = 0, scENABLE = 1, scHANDSHAKE = 2, scTOGGLE = 3 };

// The one-bit fields of the flag word, by bit number.
enum TDCBFlag : uint8_t {
    fBinary = 0,
    fParity = 1,
    fOutxCtsFlow = 2,
    fOutxDsrFlow = 3,
    fDsrSensitivity = 6,
    fTXContinueOnXoff = 7,
    fOutX = 8,
    fInX = 9,
    fErrorChar = 10,
    fNull = 11,
    fAbortOnError = 14
};

// The indexed properties; the index is the position in the text form.
enum TRS485InfoIndex : int {
    riComIndex = 0,
    riBaudrate = 1,
    riParity = 2,
    riFlags = 3,
    riStopBits = 4,
    riAnswerTimeOut = 5,
    riSystemTimeOut = 6,
    riRWMTimeOut = 7
};

class TRS485Info {
  public:
    explicit TRS485Info(TRS485* owner = nullptr);

    // Every default; the call mode mark stays as it is.
    void Clear();

    TRS485* Owner() const { return FOwner; }
    const TDCB& DCB() const { return FDCB; }
    const TCommTimeouts& TMS() const { return FTMS; }

    // The indexed properties, 0 to 7. Setting a changed value on an open port applies it at
    // once: 1 to 4 the line settings, 5 to 7 the time-outs; 0 takes effect at the next opening.
    uint32_t Value(int index) const;
    void SetValue(int index, uint32_t value);

    uint32_t ComIndex() const { return Value(riComIndex); }
    void SetComIndex(uint32_t v) { SetValue(riComIndex, v); }
    uint32_t Baudrate() const { return Value(riBaudrate); }
    void SetBaudrate(uint32_t v) { SetValue(riBaudrate, v); }
    uint32_t Parity() const { return Value(riParity); }
    void SetParity(uint32_t v) { SetValue(riParity, v); }
    uint32_t Flags() const { return Value(riFlags); }
    void SetFlags(uint32_t v) { SetValue(riFlags, v); }
    uint32_t StopBits() const { return Value(riStopBits); }
    void SetStopBits(uint32_t v) { SetValue(riStopBits, v); }
    uint32_t AnswerTimeOut() const { return Value(riAnswerTimeOut); }
    void SetAnswerTimeOut(uint32_t v) { SetValue(riAnswerTimeOut, v); }
    uint32_t SystemTimeOut() const { return Value(riSystemTimeOut); }
    void SetSystemTimeOut(uint32_t v) { SetValue(riSystemTimeOut, v); }
    uint32_t RWMTimeOut() const { return Value(riRWMTimeOut); }
    void SetRWMTimeOut(uint32_t v) { SetValue(riRWMTimeOut, v); }

    // Views of the flag word.
    bool Flag(TDCBFlag flag) const;
    void SetFlag(TDCBFlag flag, bool on);
    TSignalControl DtrControl() const;
    void SetDtrControl(TSignalControl control);
    TSignalControl RTSControl() const;
    void SetRTSControl(TSignalControl control);

    bool UseDefault() const { return FUseDefault; }
    void SetUseDefault(bool on) { FUseDefault = on; }
    bool CallModeEnabled() const { return FCallModeEnabled; }
    void SetCallModeEnabled(bool on) { FCallModeEnabled = on; }

    // Applies the line settings and the time-outs to the owner port when it is open.
    bool SetParams();

    // "1,9600,0,17,0,150,30,0,0,0": the eight indexed values, the selected-modem mark and the
    // call mode mark.
    std::string AsString() const;
    // Takes a text form with the owner port closed meanwhile; an empty text restores the
    // defaults. Throws std::invalid_argument when one of the first eight parts is no integer;
    // the parts before it have been taken then and the port stays closed.
    void SetAsString(std::string_view text);

  private:
    void SetTwoBitField(int firstBit, TSignalControl control);

    TRS485* FOwner;
    uint32_t FComIndex = 1;
    TDCB FDCB;
    TCommTimeouts FTMS;
    bool FUseDefault = false;
    bool FCallModeEnabled = false;
};

}  // namespace identsrv
