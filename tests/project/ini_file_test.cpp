// The INI document: reading as Windows does, writing only what is written, any input tolerated.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "project/IniFile.h"

namespace identsrv {
namespace {

// Reads, edits and re-reads INI documents held in memory and checks both the lookups and the exact
// text that comes out. Most tests start from this sample, which mixes regular lines with awkward
// ones: a section repeated in other letter case, a repeated key, lines that are no key, one bare
// "\n" and a last line without a line end. Edits go through the write and erase calls, Text()
// gives the document back, and parsing that text again shows that the result stands on its own.
constexpr std::string_view kLegacyProject =
    "; written by an old version\r\n"
    "[Server]\r\n"
    "BeginWithUnknown.Value = 7001 \r\n"
    "ManagerPort.Value=7000\r\n"
    "\r\n"
    "[OBJECT(1)]\r\n"
    "Name=Котельная №1\r\n"
    "ID=12345\r\n"
    "a line without an equals sign\r\n"
    "=no key\r\n"
    "Name=second Name is ignored\r\n"
    "[Modems]\r\n"
    "Value[0]=COM1\r\n"
    "Value[1]=COM2\n"
    "[server]\r\n"
    "ManagerPort.Value=1\r\n"
    "[Объект]\r\n"
    "Ключ=значение";

TEST(IniFileTest, FindsSectionsAndKeysWithoutRegardToLetterCase) {
    const TIniFile ini(kLegacyProject);
    struct Case {
        std::string_view section, key;
        // nullopt means no such key, which differs from a key whose value is empty.
        std::optional<std::string> value;
    };
    // "BeginWithUnknown.Value = 7001 " yields "7001": blanks around the key and the value are
    // dropped on reading. Of the two Name lines in OBJECT(1) the first one counts.
    const Case cases[] = {
        {"Server", "BeginWithUnknown.Value", "7001"},
        {"SERVER", "managerport.value", "7000"},  // the first of two sections of one name
        {"object(1)", "NAME", "Котельная №1"},
        {"OBJECT(1)", "id", "12345"},
        {"modems", "VALUE[1]", "COM2"},
        {"объект", "КЛЮЧ", "значение"},
        {"OBJECT(1)", "a line without an equals sign", std::nullopt},
        {"OBJECT(1)", "", std::nullopt},
        {"Missing", "Name", std::nullopt},
        {"", "; written by an old version", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.Value(c.section, c.key), c.value) << c.section << "/" << c.key;
    }
    // The later [server] adds no entry of its own; the list keeps the spelling and place of the
    // first.
    EXPECT_EQ(ini.SectionNames(),
              (std::vector<std::string>{"Server", "OBJECT(1)", "Modems", "Объект"}));
    // The repeated Name, the line without an equals sign and the line with an empty key are all
    // left out.
    EXPECT_EQ(ini.KeyNames("object(1)"), (std::vector<std::string>{"Name", "ID"}));
    EXPECT_TRUE(ini.SectionExists("MODEMS"));
    EXPECT_TRUE(ini.ValueExists("Modems", "Value[0]"));
    EXPECT_FALSE(ini.ValueExists("Modems", "Value[2]"));
}

TEST(IniFileTest, ReadsNumbersAndBooleansWithDefaults) {
    const TIniFile ini(
        "[S]\r\nInt=-42\r\nHuge=99999999999\r\nWord=abc\r\nEmpty=\r\nOne=1\r\nTwo=2\r\n"
        "Zero=0\r\nTrue=true\r\nBlank= 5 \r\n");
    EXPECT_EQ(ini.ReadInteger("S", "Int", 7), -42);
    EXPECT_EQ(ini.ReadInteger("S", "Blank", 7), 5);
    // 99999999999 does not fit into 32 bits, so it gives the default just as a word, an empty
    // value or a missing key does.
    for (const char* key : {"Huge", "Word", "Empty", "Missing"}) {
        EXPECT_EQ(ini.ReadInteger("S", key, 7), 7) << key;
    }
    EXPECT_TRUE(ini.ReadBool("S", "One", false));
    // A non-zero number is true, not just 1.
    EXPECT_TRUE(ini.ReadBool("S", "Two", false));
    EXPECT_FALSE(ini.ReadBool("S", "Zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "True", true)) << "not a number: the default";
    EXPECT_FALSE(ini.ReadBool("S", "True", false));
    // A key that is present but empty gives its empty text; the default is for a missing key.
    // ReadInteger above differs, since empty text is no number.
    EXPECT_EQ(ini.ReadString("S", "Empty", "x"), "");
    EXPECT_EQ(ini.ReadString("S", "Missing", "x"), "x");
}

TEST(IniFileTest, WritingChangesOnlyTheLinesWritten) {
    TIniFile ini(kLegacyProject);
    // Replaces the value in the first matching section and keeps the file's spelling of the key.
    // The later [server] still holds 1.
    ini.WriteString("server", "MANAGERPORT.VALUE", "8000");
    // A new key goes after the last line of its section but before the blank line that separates
    // the next one.
    ini.WriteInteger("Server", "NewKey", -5);
    // A new section is appended after a blank line, and the unfinished last line first gets its
    // line end. The flag is written as 1, not as the -1 of WriteBoolean.
    ini.WriteBool("New Section", "Flag", true);
    // The "\r" and the "\n" each become a space, giving "a  b"; written raw, "b" would become a
    // line of its own.
    ini.WriteString("New Section", "Text", "a\r\nb");
    // Untouched lines keep their inner and trailing blanks, as the 7001 line shows, while the line
    // that ended in a bare "\n" now ends in "\r\n".
    EXPECT_EQ(ini.Text(),
              "; written by an old version\r\n"
              "[Server]\r\n"
              "BeginWithUnknown.Value = 7001 \r\n"
              "ManagerPort.Value=8000\r\n"
              "NewKey=-5\r\n"
              "\r\n"
              "[OBJECT(1)]\r\n"
              "Name=Котельная №1\r\n"
              "ID=12345\r\n"
              "a line without an equals sign\r\n"
              "=no key\r\n"
              "Name=second Name is ignored\r\n"
              "[Modems]\r\n"
              "Value[0]=COM1\r\n"
              "Value[1]=COM2\r\n"
              "[server]\r\n"
              "ManagerPort.Value=1\r\n"
              "[Объект]\r\n"
              "Ключ=значение\r\n"
              "\r\n"
              "[New Section]\r\n"
              "Flag=1\r\n"
              "Text=a  b\r\n");
    EXPECT_EQ(TIniFile(ini.Text()).ReadInteger("Server", "ManagerPort.Value", 0), 8000);
}

TEST(IniFileTest, ErasingASectionRemovesEveryCopyAndRewritesItAtTheEnd) {
    TIniFile ini(kLegacyProject);
    // Both [Server] and [server] must go; if the second stayed, its value 1 would come to light as
    // the section's value.
    ini.EraseSection("SERVER");
    EXPECT_FALSE(ini.SectionExists("Server"));
    EXPECT_EQ(ini.ReadString("Modems", "Value[0]", ""), "COM1") << "indexes follow the erase";
    ini.WriteInteger("Server", "ManagerPort.Value", 9);
    // Parsing the text afresh checks what would be saved, not just the state kept in memory.
    const TIniFile again(ini.Text());
    EXPECT_EQ(again.SectionNames(),
              (std::vector<std::string>{"OBJECT(1)", "Modems", "Объект", "Server"}));
    EXPECT_EQ(again.ReadInteger("Server", "ManagerPort.Value", 0), 9);
    EXPECT_EQ(again.ReadString("Объект", "Ключ", ""), "значение");
}

TEST(IniFileTest, EmptyDocumentGetsSectionsAsWritten) {
    TIniFile ini("");
    EXPECT_EQ(ini.Text(), "");
    ini.WriteString("A", "K", "v");
    ini.WriteString("B", "K", "w");
    // Section B already follows, so the new line has to be inserted into A's block and not
    // appended to the document.
    ini.WriteString("A", "L", "x");
    EXPECT_EQ(ini.Text(), "[A]\r\nK=v\r\nL=x\r\n\r\n[B]\r\nK=w\r\n");
}

TEST(IniFileTest, ToleratesAnyInput) {
    // A fixed seed gives the same texts in every run, so a failing round can be repeated.
    std::mt19937 random(20240611);
    const std::string alphabet = "[]=;\r\n \tab\xD0\x90\xFF";
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 200, '\0');
        for (char& c : text) {
            // About one character in four is an arbitrary byte; the rest come from an alphabet
            // rich in brackets, equals signs and line ends, so that sections and keys really
            // occur. Its letters "a" and "b" can also form the names written below.
            c = random() % 4 == 0 ? static_cast<char>(random())
                                  : alphabet[random() % alphabet.size()];
        }
        TIniFile ini(text);
        for (const std::string& section : ini.SectionNames()) {
            for (const std::string& key : ini.KeyNames(section)) {
                // Listing and lookup must agree: each name that is listed has to be found again,
                // however odd its bytes are.
                EXPECT_TRUE(ini.Value(section, key).has_value());
            }
        }
        ini.WriteString("a", "b", "c");
        // Erasing another section after the write must not take the new value with it.
        ini.EraseSection("]");
        EXPECT_EQ(TIniFile(ini.Text()).ReadString("a", "b", ""), "c") << text;
    }
    // One value of five million characters, followed by two section headers that are not closed.
    const std::string longLine = "[S]\r\nK=" + std::string(5'000'000, 'x') + "\r\n[\r\n[S";
    const TIniFile big(longLine);
    EXPECT_EQ(big.ReadString("S", "K", "").size(), 5'000'000u);
    // A value ends at a NUL byte, as the texts of the Windows INI functions do.
    const TIniFile withNul(std::string("[S]\r\nK=ab\0cd\r\n", 15));
    // The string above is built with a length, so the parser really receives the bytes after the
    // NUL and has to end the value there itself.
    EXPECT_EQ(withNul.ReadString("S", "K", ""), "ab");
}

}  // namespace
}  // namespace identsrv
