// The two port pickers of the console: the free-port list, whose tree of port ranges comes from
// "portlist.txt" in the user's data folder (the shipped one is put there when it is missing), and
// the choice of a first port. The ports of a range node are the free ports in it that the
// project's exception list leaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

class TCSRProjectFile;

// One line of the port-range tree: its caption and its depth (0 for a top node).
struct TPortRangeNode {
    std::string Caption;
    int Level = 0;

    bool operator==(const TPortRangeNode&) const = default;
};

// The most a port-range file may hold: a tree an operator reads through is far smaller.
inline constexpr size_t kMaxPortListFileSize = 256 * 1024;
inline constexpr size_t kMaxPortRangeNodes = 4096;
inline constexpr int kMaxPortRangeLevel = 32;

// The tree of a port-range text: one node a line, its depth the number of leading tabs (at most
// one deeper than the node before); empty lines are skipped. UTF-8, or Windows-1251 when the text
// is not UTF-8. Throws std::runtime_error for a text that is no tree of captions (a NUL byte,
// more than kMaxPortRangeNodes nodes).
std::vector<TPortRangeNode> ReadPortRangeTree(std::string_view text);
// The same from a file; missing, unreadable, larger than kMaxPortListFileSize or no tree: a
// std::runtime_error that says which file and why.
std::vector<TPortRangeNode> ReadPortRangeFile(const std::filesystem::path& file);

// "portlist.txt" in the data folder, the shipped one written there first when it is missing.
std::filesystem::path PortListFile(const std::filesystem::path& dataFolder);
// The tree shipped with the program.
extern const char* const kShippedPortList;

// The ports a to b of a caption "От a до b" (each 0 when it is not a number).
struct TPortRange {
    int32_t From = 0;
    int32_t To = 0;
    bool operator==(const TPortRange&) const = default;
};
TPortRange PortRangeOf(std::string_view caption);

// The free-port list dialog's form.
struct TPortListForm {
    std::vector<TPortRangeNode> Nodes;
    // Ascending.
    std::vector<uint16_t> FreePorts;
    // The project's exception ports, ascending.
    std::vector<uint16_t> ExceptionPorts;

    // "Список свободных TCP/IP портов (всего %d)".
    std::string Caption() const;
    // The free ports of a node's range that are no exception ports, ascending.
    std::vector<uint16_t> PortsOf(std::string_view caption) const;
};

// The form for the project: the tree of the file, the free ports built anew. Throws
// std::runtime_error with the message to show when the file or a port list of the project
// cannot be read.
TPortListForm PortListFormOf(const TCSRProjectFile& project, const std::filesystem::path& file);
// The same with "portlist.txt" of the user's data folder.
TPortListForm PortListFormOf(const TCSRProjectFile& project);

// The first port the choice of port proposes: the project's BeginWithUnknown.
uint16_t BeginWithUnknownOf(const TCSRProjectFile& project);
// "Применить" of the choice of port: the edit's number, or the project's BeginWithUnknown when it
// is no port number.
uint16_t ChosenPort(std::string_view text, uint16_t beginWithUnknown);

}  // namespace identsrv
