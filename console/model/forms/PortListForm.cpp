#include "console/model/forms/PortListForm.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "platform/Encoding.h"
#include "platform/FormatText.h"
#include "platform/SafeFile.h"
#include "platform/TextForms.h"
#include "platform/Utf8.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/IntList.h"
#include "registry/Registry.h"

namespace identsrv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFrom = "От ";
constexpr std::string_view kTo = " до ";

int32_t NumberOrZero(std::string_view text) {
    return ReadInt32(TrimBlanks(text)).value_or(0);
}

std::vector<uint16_t> Ports(const TIntList& list) {
    std::vector<uint16_t> ports;
    for (int i = 0; i < list.Count(); ++i) {
        const int32_t value = list.GetValue(i);
        if (value > 0 && value <= 0xFFFF) ports.push_back(static_cast<uint16_t>(value));
    }
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

}  // namespace

std::vector<TPortRangeNode> ReadPortRangeTree(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos)
        throw std::runtime_error("файл не является текстом");
    const std::string text = IsValidUtf8(bytes) ? std::string(bytes) : DecodeFileText(bytes);
    std::vector<TPortRangeNode> nodes;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        const size_t tabs = std::min(line.find_first_not_of('\t'), line.size());
        const std::string_view caption = TrimBlanks(line.substr(tabs));
        if (caption.empty()) continue;
        if (nodes.size() == kMaxPortRangeNodes)
            throw std::runtime_error(
                FormatText("в файле больше %d строк", int{kMaxPortRangeNodes}));
        const int deepest =
            nodes.empty() ? 0 : std::min(nodes.back().Level + 1, kMaxPortRangeLevel);
        nodes.push_back({std::string(caption), std::min(static_cast<int>(tabs), deepest)});
    }
    return nodes;
}

std::vector<TPortRangeNode> ReadPortRangeFile(const fs::path& file) {
    const std::string prefix = "Не удалось открыть файл " + file.string();
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!fs::exists(status)) throw std::runtime_error(prefix + ": файл не найден");
    if (!fs::is_regular_file(status)) throw std::runtime_error(prefix + ": это не файл");
    try {
        return ReadPortRangeTree(ReadWholeFile(file, kMaxPortListFileSize));
    } catch (const std::exception& e) {
        throw std::runtime_error(prefix + ": " + e.what());
    }
}

fs::path PortListFile(const fs::path& dataFolder) {
    const fs::path file = dataFolder / "portlist.txt";
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error))) {
        try {
            CreateUserFolder(dataFolder);
            WriteFileAtomically(file, kShippedPortList);
        } catch (const std::exception&) {
            // Reading the file then tells why there is none.
        }
    }
    return file;
}

TPortRange PortRangeOf(std::string_view caption) {
    TPortRange range;
    const size_t from = caption.find(kFrom);
    if (from == std::string_view::npos) return range;
    const size_t to = caption.find(kTo, from + kFrom.size());
    if (to == std::string_view::npos) return range;
    const size_t first = from + kFrom.size();
    range.From = NumberOrZero(caption.substr(first, to - first));
    range.To = NumberOrZero(caption.substr(to + kTo.size()));
    return range;
}

std::string TPortListForm::Caption() const {
    return FormatText("Список свободных TCP/IP портов (всего %d)",
                      static_cast<int>(FreePorts.size()));
}

std::vector<uint16_t> TPortListForm::PortsOf(std::string_view caption) const {
    const TPortRange range = PortRangeOf(caption);
    std::vector<uint16_t> ports;
    const auto first = std::lower_bound(FreePorts.begin(), FreePorts.end(), range.From);
    for (auto port = first; port != FreePorts.end() && *port <= range.To; ++port) {
        if (!std::binary_search(ExceptionPorts.begin(), ExceptionPorts.end(), *port))
            ports.push_back(*port);
    }
    return ports;
}

TPortListForm PortListFormOf(const TCSRProjectFile& project, const fs::path& file) {
    TPortListForm form;
    form.Nodes = ReadPortRangeFile(file);
    form.FreePorts = Ports(FreePortList(project.FreePortSettings()));
    // An exception list that does not parse keeps the ports read before the faulty item.
    TIntList exceptions;
    try {
        exceptions.SetResultString(project.ExceptionPortList);
    } catch (const std::exception&) {
    }
    form.ExceptionPorts = Ports(exceptions);
    return form;
}

TPortListForm PortListFormOf(const TCSRProjectFile& project) {
    return PortListFormOf(project, PortListFile(UserDataFolder()));
}

uint16_t BeginWithUnknownOf(const TCSRProjectFile& project) {
    return project.BeginWithUnknown;
}

uint16_t ChosenPort(std::string_view text, uint16_t beginWithUnknown) {
    const auto port = ReadInt32(TrimBlanks(text));
    return port && *port >= 0 && *port <= 0xFFFF ? static_cast<uint16_t>(*port) : beginWithUnknown;
}

}  // namespace identsrv
