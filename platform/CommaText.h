// Comma text: the one-line form of a list of strings that the project file's records, comments,
// phone books and the clipboard use, written and read as the original Windows program does. Texts
// are UTF-8; bytes from 0x80 up are ordinary characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

// The list as one line: items joined by ","; an item that contains a character from U+0000 to
// U+0020, a double quote or a comma is enclosed in double quotes, each double quote in it
// doubled. A list of exactly one empty item gives "\"\"", an empty item in a longer list gives
// nothing between its commas ("a,,b"), and an empty list gives an empty text.
std::string WriteCommaText(const std::vector<std::string>& items);
// Appends one item as WriteCommaText writes it, without a comma.
void AppendCommaItem(std::string& text, std::string_view item);

// The list of a comma text. A NUL byte ends the text. Blanks and control characters (U+0001 to
// U+0020) before an item are skipped; an item that starts with a double quote runs to its closing
// quote, a doubled quote standing for one (without a closing quote: to the end of the text); any
// other item runs up to the next comma or character from U+0000 to U+0020, so "a b" is two items.
// After an item blanks are skipped, then one comma; a comma at the very end of the text adds one
// empty item ("a," is a and ""; "a, " is a alone). Reading what WriteCommaText wrote gives the
// list back, provided no item contains a NUL byte.
std::vector<std::string> ReadCommaText(std::string_view text);
// The same into items, whose strings are reused: reading many texts in turn allocates little.
void ReadCommaText(std::string_view text, std::vector<std::string>& items);

// The items of a comma text on one line, each followed by a space, as the object table's comment
// column shows them.
std::string InlineCommaText(std::string_view text);

}  // namespace identsrv
