// Fuzz target: comma text read -> write -> read gives the same list; the hexadecimal text reader
// runs over the same input and its bytes survive a write and a read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CommaText.h"
#include "platform/HexText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string> first = identsrv::ReadCommaText(input);
    const std::string written = identsrv::WriteCommaText(first);
    const std::vector<std::string> second = identsrv::ReadCommaText(written);
    if (second != first) __builtin_trap();
    // Writing is deterministic and reading what it wrote is stable.
    if (identsrv::WriteCommaText(second) != written) __builtin_trap();

    const std::string bytes = identsrv::ReadHexText(input);
    if (bytes.size() > size) __builtin_trap();
    if (identsrv::ReadHexText(identsrv::WriteHexText(bytes)) != bytes) __builtin_trap();
    return 0;
}
