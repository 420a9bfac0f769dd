// The record text of a project or of part of one: one record a line, each the comma text of its
// fields, the first field naming the kind (Object, Modem, Server). Records are built from objects,
// modems and project settings, and turned back into them one line at a time.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "project/ModemSettings.h"
#include "project/ProjectFile.h"
#include "registry/ObjectRecord.h"

namespace identsrv {

class TClipboard;

// A record line that cannot be read: no fields, or a field without the number, Boolean, time or
// list its position requires.
class TRecordError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TTNDFileString {
  public:
    // The most text taken from the clipboard: the records of some 200 000 objects.
    static constexpr size_t kMaxClipboardTextSize = size_t{32} << 20;  // 32 MiB

    // What one line describes: nothing (a line of another kind), an object (already in the
    // registry), a modem or the settings of a Server record.
    using TExtracted =
        std::variant<std::monostate, std::shared_ptr<TTreeNodeData>,
                     std::shared_ptr<TModemSettings>, std::unique_ptr<TCSRProjectFile>>;

    // One record a line.
    std::deque<std::string> List;

    // Append an Object, Modem or Server record; a null argument adds nothing.
    void AddTreeNodeData(const TTreeNodeData* data);
    void AddModem(const TModemSettings* modem);
    void AddServer(const TCSRProjectFile* server);

    // Removes the first line and returns what it describes. A line without fields, longer than a
    // project file's line may be, or with a field that cannot be read raises TRecordError; the
    // line is gone either way. An object is created
    // only when its whole line reads.
    TExtracted Extract();
    // The same for a line that is not in the list.
    TExtracted ExtractLine(std::string_view line);

    // The lines as text, each followed by CR LF.
    std::string Text() const;
    // Writes the lines to a file (Windows-1251, or UTF-8 with a byte-order mark when needed),
    // replacing it atomically.
    void Save(const std::filesystem::path& fileName) const;
    // Replaces the lines with those of a file.
    void Read(const std::filesystem::path& fileName);

    // Puts the text on the clipboard; a failure raises "Can't copy to clipboard ".
    void CopyToClipBoard(TClipboard& clipboard) const;
    // Appends the clipboard's text split at CR LF; a last piece is appended when not empty. A
    // text longer than kMaxClipboardTextSize is no transfer text: it raises TRecordError and
    // appends nothing.
    void PasteFormClipBoard(TClipboard& clipboard);
    // The same for a text.
    void AppendClipboardText(std::string_view text);

    // The record fields of an object, as AddTreeNodeData writes them.
    static std::vector<std::string> ObjectFields(const TTreeNodeData& data);
    // Appends the Object record of data and CR LF to text, as AddTreeNodeData and Text write it.
    static void AppendObjectLine(std::string& text, const TTreeNodeData& data);

  private:
    // The fields of the line being read, kept to be reused by the next line.
    std::vector<std::string> FFields;
};

}  // namespace identsrv
