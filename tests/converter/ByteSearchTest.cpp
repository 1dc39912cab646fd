// The vector scans against plain loops, at every start and length around the vector widths:
// a scan that runs one byte short or long, or takes a byte past the end for a hit, shows here.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reading/ByteSearch.h"
#include "sql/SqlValue.h"
#include "writing/ByteBuffer.h"

using namespace quenlo;

namespace {

// Bytes with many line breaks, apostrophes and backslashes, and padding after them that is full
// of the same, so that a look past the end finds something.
std::string Sample(std::size_t size) {
    std::mt19937 random(7);
    const std::string alphabet = "ab'\\\r\n\x80\xFF";
    std::string bytes;
    for (std::size_t i = 0; i < size + kScanPadding; ++i) {
        bytes += alphabet[random() % alphabet.size()];
    }
    return bytes;
}

TEST(ByteSearchTest, PaddedScansAgreeWithPlainLoops) {
    const std::string bytes = Sample(300);
    const char* data = bytes.data();
    for (std::size_t from = 0; from < 70; ++from) {
        for (std::size_t length = 0; length + from <= 300; ++length) {
            const char* end = data + from + length;
            std::string escaped;
            for (const char* p = data + from; p < end; ++p) {
                if (*p == '\'' || *p == '\\') {
                    escaped += '\\';
                }
                escaped += *p;
            }
            std::vector<char> out(2 * length + kScanPadding);
            char* outEnd = CopyEscaped(out.data(), data + from, end);
            ASSERT_EQ(std::string(out.data(), outEnd), escaped)
                << "from " << from << ", length " << length;
            ASSERT_EQ(std::string(out.data(), CopyPadded(out.data(), data + from, length)),
                      bytes.substr(from, length));
        }
    }
}

TEST(ByteSearchTest, LineBreakBitsMarkEveryCrAndLf) {
    const std::string bytes = Sample(std::size_t{64} * 5);
    std::vector<std::uint64_t> bits(5, ~std::uint64_t{0});
    MarkLineBreaks(bytes.data(), bits.size(), bits.data());
    for (std::size_t i = 0; i < 64 * bits.size(); ++i) {
        const bool expected = bytes[i] == '\r' || bytes[i] == '\n';
        ASSERT_EQ(((bits[i / 64] >> (i % 64)) & 1) != 0, expected) << "byte " << i;
    }
}

TEST(ByteSearchTest, BufferKeepsItsBytesAsItGrowsAndShrinks) {
    TByteBuffer buffer;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string piece = std::to_string(i) + ", ";
        buffer += piece;
        expected += piece;
    }
    char* room = buffer.Room(3);
    std::memcpy(room, "end", 3);
    buffer.Commit(room + 3);
    expected += "end";
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), expected);
    buffer.shrink(10);
    buffer.shrink(20); // never grows
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), expected.substr(0, 10));
    TByteBuffer other;
    other.swap(buffer);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(std::string(other.data(), other.size()), expected.substr(0, 10));
}

} // namespace
