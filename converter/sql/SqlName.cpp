#include "sql/SqlName.h"

#include <algorithm>
#include <array>

#include "base/Identifier.h"
#include "base/Utf8.h"
#include "quenlo/Charset.h"
#include "quenlo/Names.h"

namespace quenlo {

namespace {

// The reserved words of MariaDB 10.6 to 10.11 and 11.x and of MySQL 8.0 (every 8.0.x release)
// and 8.4: those a MariaDB server refuses as a bare name, and the servers' published lists.
#include "sql/ReservedWords.inc"

constexpr std::size_t LongestReservedWord() {
    std::size_t longest = 0;
    for (std::string_view word : kReservedWords) {
        longest = std::max(longest, word.size());
    }
    return longest;
}
constexpr std::size_t kLongestReservedWord = LongestReservedWord();
static_assert(std::is_sorted(std::begin(kReservedWords), std::end(kReservedWords)));

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct TCaseFold {
    char16_t Upper;
    char16_t Lower;
};

struct TSingleByteNames {
    std::string_view Charset;
    std::array<unsigned char, 256> Fold;
    // For the bytes 0x80-0xFF: 'N' a bare name may hold it, 'Q' only a name in backticks, 'X'
    // no name.
    std::string_view Kinds;
};

#include "sql/NameTables.inc"
#include "sql/NameWeights.inc"

static_assert(std::size(kSingleByteCodePoints) == std::size(kSingleByteNames));

constexpr bool ByUpper(const TCaseFold& a, const TCaseFold& b) {
    return a.Upper < b.Upper;
}
static_assert(std::is_sorted(std::begin(kUtf8Lower), std::end(kUtf8Lower), ByUpper));

char32_t LowerCodePoint(char32_t cp) {
    const auto found = std::lower_bound(std::begin(kUtf8Lower), std::end(kUtf8Lower),
                                        TCaseFold{static_cast<char16_t>(cp), 0}, ByUpper);
    return found != std::end(kUtf8Lower) && found->Upper == cp ? found->Lower : cp;
}

// The code point of the two- or three-byte UTF-8 sequence at name[i] and its length, or a
// length of 0 when none starts there. The server's names hold no longer sequences.
std::size_t Utf8Sequence(std::string_view name, std::size_t i, char32_t& cp) {
    const TUtf8Sequence sequence = ReadUtf8(name, i);
    if (sequence.Read != TUtf8Sequence::TRead::Whole || sequence.Size < 2 || sequence.Size > 3) {
        return 0;
    }
    cp = sequence.CodePoint;
    return sequence.Size;
}

void AppendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Appends name with each code point as map gives it, and each byte outside a UTF-8 sequence as
// byte gives it.
void MapUtf8(std::string_view name, std::string& out, char32_t (*map)(char32_t),
             char (*byte)(char)) {
    for (std::size_t i = 0; i < name.size();) {
        char32_t cp = 0;
        if (const std::size_t length = Utf8Sequence(name, i, cp); length != 0) {
            AppendUtf8(map(cp), out);
            i += length;
        } else {
            out += byte(name[i]);
            ++i;
        }
    }
}

void FoldUtf8(std::string_view name, std::string& out) {
    // Bytes that are not UTF-8 are kept as they are: the server refuses such a name.
    MapUtf8(name, out, LowerCodePoint, LowerAscii);
}

// The code point the server's index of column names takes cp for.
char32_t IndexedCodePoint(char32_t cp) {
    const auto found = std::lower_bound(std::begin(kUtf8Indexed), std::end(kUtf8Indexed),
                                        TCaseFold{static_cast<char16_t>(cp), 0}, ByUpper);
    return found != std::end(kUtf8Indexed) && found->Upper == cp ? found->Lower : cp;
}

const TSingleByteNames* SingleByteNames(TNameCase nameCase) {
    return nameCase.Kind == TNameCase::TKind::SingleByte ? &kSingleByteNames[nameCase.Set]
                                                         : nullptr;
}

// Whether a bare name may hold every byte of name.
bool BareBytes(std::string_view name, TNameCase nameCase) {
    if (nameCase.Kind == TNameCase::TKind::Utf8 || nameCase.Kind == TNameCase::TKind::AsciiOnly) {
        return true;
    }
    const TSingleByteNames* names = SingleByteNames(nameCase);
    return std::all_of(name.begin(), name.end(), [names](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 || (names != nullptr && names->Kinds[byte - 0x80] == 'N');
    });
}

} // namespace

bool IsReservedWord(std::string_view name) {
    if (name.size() < 2 || name.size() > kLongestReservedWord) {
        return false;
    }
    char lower[kLongestReservedWord];
    for (std::size_t i = 0; i < name.size(); ++i) {
        lower[i] = LowerAscii(name[i]);
    }
    return std::binary_search(std::begin(kReservedWords), std::end(kReservedWords),
                              std::string_view(lower, name.size()));
}

bool IsLiteralLike(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    if (name[0] == '_') {
        return IsServerCharset(name.substr(1));
    }
    if (!IsDigit(name[0])) {
        return false;
    }
    // The lexer takes "0x" and "0b" in lower case only, and only when the whole name is digits.
    if (name.size() > 2 && name[0] == '0' && name[1] == 'x') {
        return std::all_of(name.begin() + 2, name.end(), IsHexDigit);
    }
    if (name.size() > 2 && name[0] == '0' && name[1] == 'b') {
        return std::all_of(name.begin() + 2, name.end(),
                           [](char c) { return c == '0' || c == '1'; });
    }
    // Digits, then an exponent: the lexer reads a number there, whatever follows.
    std::size_t i = 0;
    while (i < name.size() && IsDigit(name[i])) {
        ++i;
    }
    return i + 1 < name.size() && (name[i] == 'e' || name[i] == 'E') && IsDigit(name[i + 1]);
}

bool NeedsQuoting(std::string_view name, TNameCase nameCase) {
    if (name.empty() || name[0] == '`') {
        return false;
    }
    if (!BareBytes(name, nameCase)) {
        return true;
    }
    if (name[0] == '_' || IsDigit(name[0])) {
        return IsLiteralLike(name) || IsReservedWord(name);
    }
    return IsReservedWord(name);
}

const char* RefusedNameBytes(std::string_view name, TNameCase nameCase) {
    bool refused = false;
    if (const TSingleByteNames* names = SingleByteNames(nameCase)) {
        refused = std::any_of(name.begin(), name.end(), [names](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 0x80 && names->Kinds[byte - 0x80] == 'X';
        });
    } else if (nameCase.Kind == TNameCase::TKind::AsciiOnly) {
        // Which of these sets' letters the server folds, and which bytes it takes in a name, are
        // not in the tables: such a name could pass here and still stop the load.
        if (std::any_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            return "the name holds a byte beyond ASCII, and in this character set only ASCII names "
                   "are known to load as written";
        }
    } else if (nameCase.Kind == TNameCase::TKind::Binary) {
        // The server takes the bytes of a name as UTF-8 there.
        for (std::size_t i = 0; i < name.size() && !refused;) {
            char32_t cp = 0;
            const std::size_t length =
                static_cast<unsigned char>(name[i]) < 0x80 ? 1 : Utf8Sequence(name, i, cp);
            refused = length == 0;
            i += length;
        }
    } else if (nameCase.Kind == TNameCase::TKind::Utf8) {
        // Names are kept in utf8mb3, which has no character beyond U+FFFF. Bytes that are not
        // UTF-8 at all are left to the warning about the export's character set.
        for (std::size_t i = 0; i < name.size() && !refused;) {
            const TUtf8Sequence sequence = ReadUtf8(name, i);
            const bool whole = sequence.Read == TUtf8Sequence::TRead::Whole;
            refused = whole && sequence.Size == 4;
            i += whole ? sequence.Size : 1;
        }
        if (refused) {
            return "the name holds a character beyond U+FFFF, which the server's names cannot "
                   "hold";
        }
    }
    return refused ? "the name holds a byte that is no character in the script's character set, "
                     "so the server cannot read it as a name"
                   : nullptr;
}

namespace {

// The words the server reads as part of the statement, not as the table, right after "INSERT
// INTO", though they are names everywhere else: "INSERT INTO value SET a=1" fails.
bool IsInsertWord(std::string_view name) {
    return EqualsNoCase(name, "value");
}

std::string QuotedName(std::string_view name, TNameCase nameCase, bool table) {
    std::string written;
    // A dot inside backticks is part of the name, not between two names.
    std::size_t dot = std::string_view::npos;
    if (!name.empty() && name[0] == '`') {
        const std::size_t close = name.find('`', 1);
        if (close != std::string_view::npos && close + 1 < name.size() && name[close + 1] == '.') {
            dot = close + 1;
        }
    } else {
        dot = name.find('.');
    }
    auto add = [&written, nameCase](std::string_view part, bool quoteInsertWord = false) {
        if (NeedsQuoting(part, nameCase) || (quoteInsertWord && IsInsertWord(part))) {
            written += '`';
            written += part;
            written += '`';
        } else {
            written += part;
        }
    };
    if (dot == std::string_view::npos) {
        add(name, table);
    } else {
        add(name.substr(0, dot));
        written += '.';
        add(name.substr(dot + 1), table);
    }
    return written;
}

} // namespace

std::string ScriptName(std::string_view name, TNameCase nameCase) {
    return QuotedName(name, nameCase, false);
}

std::string ScriptTableName(std::string_view name, TNameCase nameCase) {
    return QuotedName(name, nameCase, true);
}

TNameCase NameCaseOf(std::string_view charset) {
    std::string lower(charset);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
    if (lower.empty() || lower == "utf8mb4" || lower == "utf8mb3" || lower == "utf8") {
        return TNameCase::Utf8;
    }
    if (lower == "binary") {
        return TNameCase{TNameCase::TKind::Binary, 0};
    }
    for (std::size_t i = 0; i < std::size(kSingleByteNames); ++i) {
        if (kSingleByteNames[i].Charset == lower) {
            return TNameCase{TNameCase::TKind::SingleByte, static_cast<unsigned char>(i)};
        }
    }
    return TNameCase{TNameCase::TKind::AsciiOnly, 0};
}

std::string FoldName(std::string_view name, TNameCase nameCase) {
    if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
        name = name.substr(1, name.size() - 2);
    }
    std::string folded;
    folded.reserve(name.size());
    if (const TSingleByteNames* names = SingleByteNames(nameCase)) {
        for (char c : name) {
            folded += static_cast<char>(names->Fold[static_cast<unsigned char>(c)]);
        }
    } else if (nameCase.Kind == TNameCase::TKind::AsciiOnly) {
        for (char c : name) {
            folded += LowerAscii(c);
        }
    } else {
        FoldUtf8(name, folded);
    }
    return folded;
}

std::string IndexedName(std::string_view name, TNameCase nameCase) {
    // Names that are one column in every table are one in the index too.
    std::string folded = FoldName(name, nameCase);
    if (nameCase.Kind == TNameCase::TKind::AsciiOnly) {
        // Only ASCII letters are known there.
        return folded;
    }
    std::string key;
    key.reserve(folded.size());
    if (nameCase.Kind == TNameCase::TKind::SingleByte) {
        for (char c : folded) {
            AppendUtf8(IndexedCodePoint(
                           kSingleByteCodePoints[nameCase.Set][static_cast<unsigned char>(c)]),
                       key);
        }
    } else {
        MapUtf8(folded, key, IndexedCodePoint, [](char c) { return c; });
    }
    return key;
}

bool SameColumnName(std::string_view first, std::string_view second, TNameCase nameCase) {
    return FoldName(first, nameCase) == FoldName(second, nameCase);
}

} // namespace quenlo
