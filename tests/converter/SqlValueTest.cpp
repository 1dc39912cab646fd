#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ServerReading.h"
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

// What the server stores from a quoted string with this body.
std::string Unescaped(std::string_view body) {
    return server_reading::QuotedBody(body).value_or("<not one string>");
}

// Every byte is stored as it was from both escaping forms: alone, among others (so that a vector
// step meets it at each place), before the letters an escape would make of it, and in the
// strings that end or change a value in other ways (quotes doubled, a backslash last, LIKE's
// wildcards after a backslash, multibyte letters).
TEST(SqlValueTest, TheServerReadsBackEveryByte) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        all += static_cast<char>(byte);
    }
    std::vector<std::string> texts = {"", all, all + all + all};
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        texts.emplace_back(1, c);
        texts.push_back(std::string(37, 'x') + c + "0nrZbt%_\\" + c + std::string(40, 'y'));
    }
    for (std::string_view tricky :
         {"''", "'", "\\", "\\'", "it's", "c:\\dir\\", "\\%\\_", "a', 'b", "\r\n", "\x1A\n",
          "\xD0\x91\xD0\xB5\xD1\x81\\", "\xE4\xB8\xAD'\xF0\x9F\x98\x80"}) {
        texts.emplace_back(tricky);
    }
    texts.emplace_back("\0'\0", 3);
    for (const std::string& text : texts) {
        EXPECT_EQ(Unescaped(CopiedEscaped(text)), text) << text.size();
        EXPECT_EQ(Unescaped(EscapedText(text)), text) << text.size();
    }
}

// The model of the server's reading above: each escape undone to its byte, a backslash before
// any other byte stands for that byte but before LIKE's wildcards, and an apostrophe alone ends
// the string.
TEST(SqlValueTest, EachEscapeStandsForItsByte) {
    struct TCase {
        std::string_view Body;
        std::string_view Bytes;
    };
    const TCase cases[] = {
        {"it\\'s", "it's"},
        {"c:\\\\dir", "c:\\dir"},
        {"a\\r\\nb", "a\r\nb"},
        {"\\0", std::string_view("\0", 1)},
        {"\\Z", "\x1A"},
        {"\\q\\\\n", "q\\n"},
        {"\\b\\t", "\b\t"},
        {"\\%\\_", "\\%\\_"},
        {"it''s", "it's"},
        {"it's", "<not one string>"},
        {"x\\", "<not one string>"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Unescaped(c.Body), c.Bytes) << c.Body;
    }
}

} // namespace
