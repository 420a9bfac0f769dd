// Stepping over UTF-8 text one character at a time, and what is measured that way: the length in
// characters, a prefix of so many characters, whether a text is well-formed, a character cut off.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace identsrv {

// One character of UTF-8 text. A sequence is a character when it is well-formed as RFC 3629 has
// it (no overlong forms, no surrogates, nothing above U+10FFFF); any other byte stands alone as a
// character of its own, not valid, whose code is the byte's value.
struct TUtf8Char {
    char32_t Code = 0;
    size_t Length = 0;  // in bytes, 1 to 4
    bool Valid = false;
};

// The first character of a text that is not empty.
TUtf8Char FirstUtf8Char(std::string_view text);

// The characters of a text in order, for a range-based for loop.
class TUtf8Chars {
  public:
    class TIterator {
      public:
        using value_type = TUtf8Char;
        using difference_type = std::ptrdiff_t;

        TIterator() = default;
        explicit TIterator(std::string_view text) : FRest(text) { Read(); }

        const TUtf8Char& operator*() const { return FChar; }
        TIterator& operator++() {
            FRest.remove_prefix(FChar.Length);
            Read();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return FRest.empty(); }

      private:
        void Read() {
            if (!FRest.empty()) FChar = FirstUtf8Char(FRest);
        }

        std::string_view FRest;
        TUtf8Char FChar;
    };

    explicit TUtf8Chars(std::string_view text) : FText(text) {}
    TIterator begin() const { return TIterator(FText); }
    std::default_sentinel_t end() const { return {}; }

  private:
    std::string_view FText;
};

// The number of characters of a text.
size_t Utf8Length(std::string_view text);

// The length in bytes of the first count characters of a text (all of it when it has fewer).
size_t Utf8PrefixLength(std::string_view text, size_t count);

// Whether every character of a text is valid; an empty text is.
bool IsValidUtf8(std::string_view text);

// The bytes at the end of a text that start a well-formed sequence the end cuts short, as when a
// text is cut at a byte count: 0 to 3.
size_t CutUtf8Tail(std::string_view text);

}  // namespace identsrv
