// Texts kept in one block: each reads back as set, whatever its length and whatever the others
// hold, also when a text is set from a view of the block itself.
#include <gtest/gtest.h>

#include <string>

#include "registry/PackedTexts.h"

namespace identsrv {
namespace {

TEST(PackedTexts, EachTextReadsBackAsSet) {
    const std::string lengths[] = {
        "",
        "a",
        std::string(127, 'x'),  // the longest length of one byte
        std::string(128, 'y'),  // the shortest of two
        std::string(20'000, 'z'),
        std::string("\0zero\0", 6),
        "Насосная станция",
    };
    for (const auto& text : lengths) {
        SCOPED_TRACE(text.size());
        TPackedTexts<3> texts;
        texts.Set(0, "first");
        texts.Set(2, "last");
        texts.Set(1, text);
        EXPECT_EQ(texts.Get(0), "first");
        EXPECT_EQ(texts.Get(1), text);
        EXPECT_EQ(texts.Get(2), "last");
        texts.Set(0, "");
        EXPECT_EQ(texts.Get(1), text);
        EXPECT_EQ(texts.Get(2), "last");
    }
}

TEST(PackedTexts, EmptyUntilSetAndAgainWhenAllAreCleared) {
    TPackedTexts<2> texts;
    EXPECT_EQ(texts.Get(0), "");
    EXPECT_EQ(texts.Get(1), "");
    texts.Set(1, "x");
    texts.Set(1, "");
    EXPECT_EQ(texts.Get(0), "");
    EXPECT_EQ(texts.Get(1), "");
}

TEST(PackedTexts, ATextSetFromTheBlockItself) {
    TPackedTexts<2> texts;
    texts.Set(0, "identifier");
    texts.Set(1, texts.Get(0).substr(2));
    texts.Set(0, texts.Get(0));
    EXPECT_EQ(texts.Get(0), "identifier");
    EXPECT_EQ(texts.Get(1), "entifier");
}

}  // namespace
}  // namespace identsrv
