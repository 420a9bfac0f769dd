// An INI document in memory: "[section]" headers and "key=value" lines in file order. Comments and
// any other lines are kept as they are, so that writing a few keys changes only those lines.
// Section and key names are matched without regard to letter case, as Windows does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace identsrv {

// The blanks around names and values in an INI line.
inline constexpr std::string_view kIniBlanks = " \t";

class TIniFile {
  public:
    TIniFile();
    // Any text is accepted: lines that are neither headers nor keys are kept and ignored.
    explicit TIniFile(std::string_view text);

    // The document as text, every line ended by CR LF.
    std::string Text() const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Section names in file order, each once.
    std::vector<std::string> SectionNames() const;
    // Key names of a section in file order, each once.
    std::vector<std::string> KeyNames(std::string_view section) const;

    // The value of the first such key in the first such section; blanks around it are not part of
    // it.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // A decimal integer; defaultValue when the key is missing or its value is not one.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    // An integer, non-zero being true; defaultValue when the key is missing or not a number.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Sets the value of an existing key or adds the key at the end of its section, adding the
    // section at the end of the document when it is missing. Line breaks in names and values
    // become blanks, since they cannot be stored in a line.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    // "1" for true, "0" for false.
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // Removes every section of that name with all its lines.
    void EraseSection(std::string_view section);

  private:
    struct TLine {
        std::string Text;  // the line as it stands in the file
        std::string Key;   // empty when the line is not a key line
        std::string Value;
    };
    struct TSection {
        std::string Name;
        bool HasHeader = false;  // false only for the lines before the first header
        std::vector<TLine> Lines;
        std::unordered_map<std::u32string, size_t> KeyIndex;  // folded key -> first key line
    };

    const TSection* FindSection(std::string_view section) const;
    TSection& SectionForWriting(std::string_view section);
    static void AddLine(TSection& section, TLine line);
    void RebuildSectionIndex();

    std::vector<TSection> sections_;
    std::unordered_map<std::u32string, size_t> sectionIndex_;  // folded name -> first section
};

}  // namespace identsrv
