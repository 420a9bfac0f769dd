// Hexadecimal text of bytes, as the frame monitor and the log lines show protocol data. Bytes are
// held one a character in a std::string.
#pragma once

#include <string>
#include <string_view>

namespace identsrv {

// Each byte as two upper-case hexadecimal digits followed by one blank: "01 0A FF ".
std::string WriteHexText(std::string_view bytes);

// The bytes of a hexadecimal text: the text is split at blanks (U+0020); from each piece the
// characters with codes 0 to 13 are removed and the piece is trimmed (characters up to U+0020 at
// both ends); empty pieces are dropped; each remaining piece is read as a hexadecimal number
// (digits only, either letter case, any number of leading zeros) from 0 to 255. The conversion
// stops at the first piece that is not such a number and returns the bytes read until then.
std::string ReadHexText(std::string_view text);

}  // namespace identsrv
