// Port settings: defaults, the flag views and the text form the project file stores.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "modem/RS485.h"
#include "modem/RS485Info.h"
#include "project/IniFile.h"

namespace identsrv {
namespace {

// Pins down the port settings as text and as bits, then the choice of a device path for a COM
// number. The text form holds ten values, among them the COM index, speed, parity and flags word
// at the front and two marks at the end. SetAsString and AsString are checked against each other,
// so stored text that was read must survive being written and read again. Each case starts from a
// fresh TRS485Info, whose defaults show wherever a part was not applied.
TEST(RS485Info, DefaultsMatchTheirTextForm) {
    TRS485Info info;
    // The fourth value is the flags word: 17 is 1 for fBinary plus 16 for DTR control set to
    // scENABLE, whose field starts at bit 4.
    EXPECT_EQ(info.AsString(), "1,9600,0,17,0,150,30,0,0,0");
    EXPECT_EQ(info.DCB().DCBlength, 28u);
    EXPECT_EQ(info.DCB().ByteSize, 8);
    EXPECT_EQ(info.DCB().XonLim, 2048);
    EXPECT_EQ(info.DCB().XoffLim, 512);
    EXPECT_EQ(info.DCB().XonChar, 17);
    EXPECT_EQ(info.DCB().XoffChar, 19);
    EXPECT_EQ(info.DCB().ErrorChar, 63);
    EXPECT_EQ(info.DCB().EofChar, 26);
    EXPECT_EQ(info.TMS().ReadTotalTimeoutMultiplier, 1u);
    EXPECT_TRUE(info.Flag(fBinary));
    EXPECT_EQ(info.DtrControl(), scENABLE);
    EXPECT_EQ(info.RTSControl(), scDISABLE);

    // RTS control starts at bit 12, so scENABLE adds 4096 and 17 becomes 4113.
    info.SetRTSControl(scENABLE);
    EXPECT_EQ(info.AsString(), "1,9600,0,4113,0,150,30,0,0,0");
}

TEST(RS485Info, FlagViewsSetTheirBitsOnly) {
    const struct {
        TDCBFlag flag;
        uint32_t bit;
    } cases[] = {{fBinary, 1u << 0},         {fParity, 1u << 1},
                 {fOutxCtsFlow, 1u << 2},    {fOutxDsrFlow, 1u << 3},
                 {fDsrSensitivity, 1u << 6}, {fTXContinueOnXoff, 1u << 7},
                 {fOutX, 1u << 8},           {fInX, 1u << 9},
                 {fErrorChar, 1u << 10},     {fNull, 1u << 11},
                 {fAbortOnError, 1u << 14}};
    for (const auto& c : cases) {
        TRS485Info info;
        // Setting from all zeros and clearing from all ones shows, in both directions, that no
        // neighbouring bit moves.
        info.SetFlags(0);
        info.SetFlag(c.flag, true);
        EXPECT_EQ(info.Flags(), c.bit) << int(c.flag);
        EXPECT_TRUE(info.Flag(c.flag));
        info.SetFlags(0xFFFFFFFFu);
        info.SetFlag(c.flag, false);
        EXPECT_EQ(info.Flags(), ~c.bit) << int(c.flag);
    }
    TRS485Info info;
    info.SetFlags(0xFFFFFFFFu);
    info.SetDtrControl(scHANDSHAKE);
    info.SetRTSControl(scTOGGLE);
    // DTR control is a field of two bits, so its old value 3 must be cleared before 2 is put in,
    // giving 0xFFFFFFEF. scTOGGLE fills both RTS bits, which were set already.
    EXPECT_EQ(info.Flags(), (0xFFFFFFFFu & ~(3u << 4)) | (2u << 4));
    EXPECT_EQ(info.DtrControl(), scHANDSHAKE);
    EXPECT_EQ(info.RTSControl(), scTOGGLE);
}

TEST(RS485Info, TextFormIsReadAsStored) {
    // Spaces around a part are ignored. A mark counts as set for "true" in any case or a number
    // other than zero, so 7 is written back as -1, while "yes" reads as 0. An eleventh part is
    // dropped.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"3,19200,1,17,0,150,30,0,-1,0", "3,19200,1,17,0,150,30,0,-1,0"},
        {" 2 , 4800,2, 4113,2,100,20,5,TRUE,true", "2,4800,2,4113,2,100,20,5,-1,-1"},
        {"2,4800,2,17,0,100,20,5,7,False", "2,4800,2,17,0,100,20,5,-1,0"},
        {"2,4800,2,17,0,100,20,5,yes,1", "2,4800,2,17,0,100,20,5,0,-1"},
        // Eight parts leave both marks as they were (the selected mark is set beforehand).
        {"4,2400,0,17,0,150,30,0", "4,2400,0,17,0,150,30,0,-1,0"},
        // Fewer than eight parts change nothing.
        {"5,1200", "1,9600,0,17,0,150,30,0,-1,0"},
        {"1,9600,0,17,0,150,30,0,-1,0,extra", "1,9600,0,17,0,150,30,0,-1,0"},
    };
    for (const auto& c : cases) {
        TRS485Info info;
        // Differs from the default, so the short texts can show whether the mark was left alone.
        info.SetUseDefault(true);
        info.SetAsString(c.text);
        EXPECT_EQ(info.AsString(), c.expected) << c.text;

        TRS485Info copy;
        copy.SetAsString(info.AsString());
        EXPECT_EQ(copy.AsString(), info.AsString()) << c.text;
    }
}

TEST(RS485Info, EmptyTextRestoresDefaultsButKeepsTheCallMark) {
    TRS485Info info;
    info.SetAsString("3,19200,1,17,0,150,30,0,-1,-1");
    // The ninth value falls back to 0 with the rest, while the tenth stays -1.
    info.SetAsString("");
    EXPECT_EQ(info.AsString(), "1,9600,0,17,0,150,30,0,0,-1");
}

TEST(RS485Info, NonNumberFailsAfterTheEarlierParts) {
    TRS485Info info;
    // Parts are applied in order as they are read, so the index and speed are already changed when
    // "x" throws. A caller that needs the old settings after a failure has to keep a copy.
    EXPECT_THROW(info.SetAsString("7,19200,x,17,0,150,30,0,0,0"), std::invalid_argument);
    EXPECT_EQ(info.ComIndex(), 7u);
    EXPECT_EQ(info.Baudrate(), 19200u);
    EXPECT_EQ(info.Parity(), 0u);
    // An empty part and a number too large for 32 bits are refused in the same way.
    EXPECT_THROW(info.SetAsString("1,,0,17,0,150,30,0,0,0"), std::invalid_argument);
    EXPECT_THROW(info.SetAsString("1,99999999999,0,17,0,150,30,0,0,0"), std::invalid_argument);
}

TEST(ComPortDevicePath, SettingsEntryOrStandardDevice) {
    // Only the [ComPorts] section counts, so COM5 under [Main] is ignored; key case and spaces
    // around the sign do not matter. An empty entry falls back to the standard device, numbered
    // one lower: COM8 gives /dev/ttyS7. COM 0 has no path.
    const TIniFile settings(
        "[Main]\r\nCOM5=/dev/nowhere\r\n[ComPorts]\r\nCOM5=/dev/ttyUSB0\r\n"
        "com7 = /dev/ttyACM1\r\nCOM8=\r\n");
    const struct {
        uint32_t com;
        const char* path;
    } cases[] = {{5, "/dev/ttyUSB0"}, {7, "/dev/ttyACM1"}, {8, "/dev/ttyS7"},
                 {1, "/dev/ttyS0"},   {12, "/dev/ttyS11"}, {0, ""}};
    for (const auto& c : cases) EXPECT_EQ(ComPortDevicePath(settings, c.com), c.path) << c.com;
}

}  // namespace
}  // namespace identsrv
