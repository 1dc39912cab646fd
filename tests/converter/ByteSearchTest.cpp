// The vector scans against plain loops, at every start and length around the vector widths:
// a scan that runs one byte short or long, or takes a byte past the end for a hit, shows here.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ByteBuffer.h"
#include "reading/ByteSearch.h"
#include "sql/SqlValue.h"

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

// Long enough that the byte counters of the vector steps must be summed before they overflow.
TEST(ByteSearchTest, LineBreakCountsAgreeWithAPlainLoop) {
    const std::string bytes = Sample(20000);
    const char* data = bytes.data();
    const auto model = [](const char* from, const char* end) {
        std::int64_t breaks = 0;
        for (const char* p = from; p < end; ++p) {
            // A CR as the very last byte waits for the next block.
            breaks += *p == '\n' || (*p == '\r' && p + 1 < end && p[1] != '\n');
        }
        return breaks;
    };
    constexpr std::size_t kLengths[] = {0,    1,    2,    7,    8,    9,     15,   16,  17,
                                        31,   32,   33,   63,   64,   65,    100,  255, 256,
                                        2040, 4080, 8160, 8161, 8193, 16320, 19000};
    for (std::size_t from = 0; from < 70; ++from) {
        for (const std::size_t length : kLengths) {
            ASSERT_EQ(CountLineBreaks(data + from, data + from + length),
                      model(data + from, data + from + length))
                << "from " << from << ", length " << length;
        }
    }
    // A text of line breaks only: every counter at its most.
    const std::string breaks(20000 + kScanPadding, '\n');
    EXPECT_EQ(CountLineBreaks(breaks.data(), breaks.data() + 20000), 20000);
    const std::string crs(20000 + kScanPadding, '\r');
    EXPECT_EQ(CountLineBreaks(crs.data(), crs.data() + 20000), 19999);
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
