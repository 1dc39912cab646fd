#include "base/Utf8.h"

#include <string>

#include <gtest/gtest.h>

using namespace quenlo;

namespace {

using TRead = TUtf8Sequence::TRead;

// Every reading of UTF-8 in the converter goes through this decoder, so its edges are the
// edges of the character set detection, the name check and the name folding alike.
TEST(Utf8Test, DecoderReadsEachSequenceAtItsEdges) {
    struct {
        std::string Bytes;
        TRead Read;
        unsigned Size;
        char32_t CodePoint;
    } cases[] = {
        {"a", TRead::Whole, 1, U'a'},
        {"\x7F", TRead::Whole, 1, 0x7F},
        {"\xC2\x80", TRead::Whole, 2, 0x80},
        {"\xD0\x9F", TRead::Whole, 2, U'П'},
        {"\xDF\xBF", TRead::Whole, 2, 0x7FF},
        {"\xE0\xA0\x80", TRead::Whole, 3, 0x800},
        {"\xED\x9F\xBF", TRead::Whole, 3, 0xD7FF},
        {"\xEE\x80\x80", TRead::Whole, 3, 0xE000},
        {"\xEF\xBF\xBF", TRead::Whole, 3, 0xFFFF},
        {"\xF0\x90\x80\x80", TRead::Whole, 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", TRead::Whole, 4, 0x10FFFF},
        // only the sequence at the start is read
        {"\xD0\x9Fz", TRead::Whole, 2, U'П'},
        // well formed as far as the bytes go
        {"\xD0", TRead::Cut, 0, 0},
        {"\xE2\x80", TRead::Cut, 0, 0},
        {"\xF0\x9F\x93", TRead::Cut, 0, 0},
        {"\xE0", TRead::Cut, 0, 0},
        // overlong forms, surrogates, beyond U+10FFFF, bytes UTF-8 never uses
        {"\xC0\xAF", TRead::Bad, 0, 0},
        {"\xC1\xBF", TRead::Bad, 0, 0},
        {"\xE0\x9F\xBF", TRead::Bad, 0, 0},
        {"\xED\xA0\x80", TRead::Bad, 0, 0},
        {"\xF0\x8F\xBF\xBF", TRead::Bad, 0, 0},
        {"\xF4\x90\x80\x80", TRead::Bad, 0, 0},
        {"\xF5\x80\x80\x80", TRead::Bad, 0, 0},
        {"\xFF", TRead::Bad, 0, 0},
        {"\x80", TRead::Bad, 0, 0},
        // a continuation byte missing before the end
        {"\xE2\x80z", TRead::Bad, 0, 0},
        {"\xF0\x9F\x93z", TRead::Bad, 0, 0},
        {"\xD0 ", TRead::Bad, 0, 0},
    };
    for (const auto& c : cases) {
        const TUtf8Sequence sequence = ReadUtf8(c.Bytes, 0);
        EXPECT_EQ(sequence.Read, c.Read) << testing::PrintToString(c.Bytes);
        if (c.Read == TRead::Whole) {
            EXPECT_EQ(sequence.Size, c.Size) << testing::PrintToString(c.Bytes);
            EXPECT_EQ(static_cast<std::uint32_t>(sequence.CodePoint),
                      static_cast<std::uint32_t>(c.CodePoint))
                << testing::PrintToString(c.Bytes);
        }
        // A text is UTF-8 when its every sequence is whole, also the one it ends with.
        EXPECT_EQ(IsUtf8("x" + c.Bytes), c.Read == TRead::Whole) << testing::PrintToString(c.Bytes);
    }
    EXPECT_TRUE(IsUtf8(""));
}

} // namespace
