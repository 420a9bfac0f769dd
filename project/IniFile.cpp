/*
 * Keeps an INI text in memory as sections of lines, so that keys can be read and written while the
 * rest stays as it was. Each line holds its raw text beside the key and value parsed from it,
 * which lets Text give back comments and blank lines in order. sectionIndex_ and each section's
 * KeyIndex lead from a case-folded name to the first section or line that has it. Both store
 * positions, so code that moves sections or lines must update them.
 */
#include "project/IniFile.h"

#include <algorithm>

#include "platform/TextForms.h"

namespace identsrv {
namespace {

std::string_view Trim(std::string_view text) {
    return TrimBlanks(text, kIniBlanks);
}

std::string OneLine(std::string_view text) {
    std::string line(text);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

}  // namespace

// This section without a header takes the lines before the first header. EraseSection leaves it
// alone, so sections_.back() is valid from here on.
TIniFile::TIniFile() {
    sections_.push_back(TSection{});
}

TIniFile::TIniFile(std::string_view text) : TIniFile() {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

        const std::string_view line = Trim(raw);
        if (!line.empty() && line.front() == '[') {
            // For "[Main]" close is 5 and 4 characters are taken. Without a closing bracket the
            // rest of the line is the name.
            const size_t close = line.find(']');
            TSection section;
            section.Name = std::string(Trim(line.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
            section.HasHeader = true;
            section.Lines.push_back(TLine{std::string(raw), {}, {}});
            sections_.push_back(std::move(section));
            continue;
        }
        TLine entry{std::string(raw), {}, {}};
        // The first = splits, so "a = b=c" gives key a and value b=c. Comments and lines without =
        // keep an empty Key and are only carried along for Text.
        const size_t equals = line.find('=');
        if (!line.empty() && line.front() != ';' && equals != std::string_view::npos) {
            entry.Key = std::string(Trim(line.substr(0, equals)));
            entry.Value = std::string(Trim(line.substr(equals + 1)));
        }
        TSection& section = sections_.back();
        // The size before push_back is the position this line gets. try_emplace lets the first of
        // equal keys win; keys before the first header are not indexed.
        if (!entry.Key.empty() && section.HasHeader) {
            section.KeyIndex.try_emplace(CaseFoldedText(entry.Key), section.Lines.size());
        }
        section.Lines.push_back(std::move(entry));
    }
    RebuildSectionIndex();
}

std::string TIniFile::Text() const {
    std::string text;
    for (const TSection& section : sections_) {
        for (const TLine& line : section.Lines) {
            text += line.Text;
            text += "\r\n";
        }
    }
    return text;
}

bool TIniFile::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    return Value(section, key).has_value();
}

std::vector<std::string> TIniFile::SectionNames() const {
    std::vector<std::string> names;
    for (const TSection& section : sections_) {
        // A repeated section is listed once, where the index points at it.
        if (section.HasHeader &&
            &sections_[sectionIndex_.at(CaseFoldedText(section.Name))] == &section) {
            names.push_back(section.Name);
        }
    }
    return names;
}

std::vector<std::string> TIniFile::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    const TSection* found = FindSection(section);
    if (found == nullptr) return names;
    for (size_t i = 0; i < found->Lines.size(); ++i) {
        const std::string& key = found->Lines[i].Key;
        // The empty key is ruled out first, because at would throw for a line that was never
        // indexed.
        if (!key.empty() && found->KeyIndex.at(CaseFoldedText(key)) == i) names.push_back(key);
    }
    return names;
}

// A key with nothing after its = gives an empty string, not std::nullopt. Of several sections with
// one name only the first is searched.
std::optional<std::string> TIniFile::Value(std::string_view section, std::string_view key) const {
    const TSection* found = FindSection(section);
    if (found == nullptr) return std::nullopt;
    const auto line = found->KeyIndex.find(CaseFoldedText(key));
    if (line == found->KeyIndex.end()) return std::nullopt;
    return found->Lines[line->second].Value;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    std::optional<std::string> value = Value(section, key);
    if (!value) return std::string(defaultValue);
    // A value is a zero-terminated text, as INI files are read on Windows: a NUL ends it.
    value->resize(std::min(value->size(), value->find('\0')));
    return std::move(*value);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                              int32_t defaultValue) const {
    const std::optional<std::string> value = Value(section, key);
    if (!value) return defaultValue;
    // A value that does not read as an integer counts as missing.
    return ReadInt32(*value).value_or(defaultValue);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string name = OneLine(Trim(key));
    // Value is trimmed but Text is not, which matches what parsing would give: " a " is written as
    // "Key= a " and read as "a".
    TLine line{name + "=" + OneLine(value), name, std::string(Trim(OneLine(value)))};
    TSection& target = SectionForWriting(section);
    const auto existing = target.KeyIndex.find(CaseFoldedText(name));
    if (existing != target.KeyIndex.end()) {
        // Replacing the line in place keeps KeyIndex right. The old spelling of the key stays:
        // writing 5 to PORT over "Port = 1" gives "Port=5".
        TLine& old = target.Lines[existing->second];
        line.Key = old.Key;
        line.Text = old.Key + "=" + OneLine(value);
        old = std::move(line);
        return;
    }
    AddLine(target, std::move(line));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section) {
    const std::u32string folded = CaseFoldedText(section);
    // All sections of the name go, since a later double would otherwise be found after the
    // rebuild.
    std::erase_if(sections_, [&folded](const TSection& s) {
        return s.HasHeader && CaseFoldedText(s.Name) == folded;
    });
    RebuildSectionIndex();
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view section) const {
    const auto found = sectionIndex_.find(CaseFoldedText(section));
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

TIniFile::TSection& TIniFile::SectionForWriting(std::string_view section) {
    const std::string name = OneLine(Trim(section));
    const auto found = sectionIndex_.find(CaseFoldedText(name));
    if (found != sectionIndex_.end()) return sections_[found->second];

    // A blank line between the last section and the new one, as Windows writes it.
    TSection& last = sections_.back();
    // In an empty text the first section has no lines, so the new header gets no blank line above
    // it. The reference last must not be used after the push_back below, which may move the
    // sections.
    if (!last.Lines.empty() && !Trim(last.Lines.back().Text).empty()) {
        last.Lines.push_back(TLine{});
    }
    TSection added;
    added.Name = name;
    added.HasHeader = true;
    added.Lines.push_back(TLine{"[" + name + "]", {}, {}});
    sections_.push_back(std::move(added));
    sectionIndex_.emplace(CaseFoldedText(name), sections_.size() - 1);
    return sections_.back();
}

void TIniFile::AddLine(TSection& section, TLine line) {
    // After the last line that is not blank, so that a blank line before the next header stays.
    size_t at = section.Lines.size();
    while (at > 1 && Trim(section.Lines[at - 1].Text).empty()) --at;
    for (auto& [key, index] : section.KeyIndex) {
        if (index >= at) ++index;
    }
    // The key is folded before the next statement moves line away.
    section.KeyIndex.try_emplace(CaseFoldedText(line.Key), at);
    section.Lines.insert(section.Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void TIniFile::RebuildSectionIndex() {
    sectionIndex_.clear();
    for (size_t i = 0; i < sections_.size(); ++i) {
        // try_emplace keeps the first of equal names, and the section without a header stays out
        // of reach of lookups.
        if (sections_[i].HasHeader) sectionIndex_.try_emplace(CaseFoldedText(sections_[i].Name), i);
    }
}

}  // namespace identsrv
