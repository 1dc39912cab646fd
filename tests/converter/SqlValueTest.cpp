#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "sql/SqlValue.h"

using namespace quenlo;

namespace {

// The value the copy writes for text, through the escaping copy of the vector steps.
std::string CopiedEscaped(std::string_view text) {
    std::string from(text);
    from.append(kCopyPadding, '\0');
    std::string out(EscapedSize(text.size()) + kCopyPadding, '\0');
    const char* end = CopyEscaped(out.data(), from.data(), from.data() + text.size());
    return {out.data(), static_cast<std::size_t>(end - out.data())};
}

std::string Unescaped(std::string_view body) {
    std::string bytes;
    AppendUnescaped(bytes, body);
    return bytes;
}

// Every byte comes back as it was from both escaping forms: alone, among others (so that a
// vector step meets it at each place), and before the letters an escape would make of it.
TEST(SqlValueTest, UnescapingGivesBackEveryByte) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        all += static_cast<char>(byte);
    }
    std::vector<std::string> texts = {"", all, all + all + all};
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        texts.emplace_back(1, c);
        texts.push_back(std::string(37, 'x') + c + "0nrZ\\" + c + std::string(40, 'y'));
    }
    for (const std::string& text : texts) {
        EXPECT_EQ(Unescaped(CopiedEscaped(text)), text) << text.size();
        EXPECT_EQ(Unescaped(EscapedText(text)), text) << text.size();
    }
}

// The escapes the server reads, each undone to its byte; a backslash before any other byte
// stands for that byte.
TEST(SqlValueTest, EachEscapeStandsForItsByte) {
    struct TCase {
        std::string_view Body;
        std::string_view Bytes;
    };
    const TCase cases[] = {
        {"it\\'s", "it's"},     {"c:\\\\dir", "c:\\dir"},
        {"a\\r\\nb", "a\r\nb"}, {"\\0", std::string_view("\0", 1)},
        {"\\Z", "\x1A"},        {"\\q\\\\n", "q\\n"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Unescaped(c.Body), c.Bytes) << c.Body;
    }
}

} // namespace
