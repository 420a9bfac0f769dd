// A fixed number of texts in one allocation: each text preceded by its length in 7-bit groups.
// An object keeps its name, path, comment, identification, phone numbers and call days this way,
// in a fraction of the memory of as many strings.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace identsrv {

namespace packed {
// The text at index of a block of texts (null: all empty).
std::string_view Get(const char* data, size_t index);
// A block of as many texts as views with the one at index replaced by value (null: all empty);
// views is room to read the block into.
std::unique_ptr<char[]> Set(const char* data, std::span<std::string_view> views, size_t index,
                            std::string_view value);
}  // namespace packed

template <size_t Count>
class TPackedTexts {
  public:
    TPackedTexts() = default;
    TPackedTexts(const TPackedTexts&) = delete;
    TPackedTexts& operator=(const TPackedTexts&) = delete;

    // The text at index (below Count); valid until the next Set.
    std::string_view Get(size_t index) const { return packed::Get(FData.get(), index); }
    std::string Copy(size_t index) const { return std::string(Get(index)); }
    // Replaces the text at index (without a new block when it is the same); value may be a view
    // of one of the texts.
    void Set(size_t index, std::string_view value) {
        if (Get(index) == value) return;
        std::array<std::string_view, Count> views;
        FData = packed::Set(FData.get(), views, index, value);
    }

  private:
    std::unique_ptr<char[]> FData;
};

}  // namespace identsrv
