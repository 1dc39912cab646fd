// quenlo-it-gen: writes an export full of hard values and, beside it, what a server must hold
// after loading its script: one line per record, the columns as `SELECT HEX(a), HEX(b),
// HEX(`c d`), n, f` prints them in batch mode.
//
//   quenlo-it-gen binary|utf8|cp1251 EXPORT EXPECTED [RECORDS] [SEED]
//
// "binary" values hold any byte 0x01-0xFF but CR and LF (for VARBINARY/BLOB columns loaded over a
// binary connection); "utf8" values are valid UTF-8 only (for utf8mb4 columns). Every quoted value
// is written between apostrophes as it stands: the converter must escape it, the server must give
// it back byte for byte. "cp1251" values are the "utf8" ones that CP1251 can hold, written in
// CP1251, for a script that says "SET NAMES cp1251": the server must store them as UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: the same sequence on every machine.
struct TRandom {
    std::uint64_t State;
    std::uint64_t Next() {
        std::uint64_t z = (State += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
    bool OneIn(std::size_t n) { return Below(n) == 0; }
};

// "Война и мир. Ёж" in UTF-8 and in CP1251.
constexpr std::string_view kCyrillicUtf8 =
    "\xD0\x92\xD0\xBE\xD0\xB9\xD0\xBD\xD0\xB0 \xD0\xB8 \xD0\xBC\xD0\xB8\xD1\x80. \xD0\x81\xD0\xB6";
constexpr std::string_view kCyrillicCp1251 = "\xC2\xEE\xE9\xED\xE0 \xE8 \xEC\xE8\xF0. \xA8\xE6";

// UTF-8 text in CP1251: ASCII, Cyrillic and a few signs; false when a character has no place there.
bool ToCp1251(std::string_view utf8, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        unsigned code = 0;
        if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            i += 3;
        } else {
            return false;
        }
        if (code >= 0x410 && code <= 0x44F) {
            out += static_cast<char>(0xC0 + code - 0x410);
        } else if (code == 0x401 || code == 0x451 || code == 0x2116 || code == 0x2014 ||
                   code == 0x20AC) {
            out += static_cast<char>(code == 0x401    ? 0xA8
                                     : code == 0x451  ? 0xB8
                                     : code == 0x2116 ? 0xB9
                                     : code == 0x2014 ? 0x97
                                                      : 0x88);
        } else {
            return false;
        }
    }
    return true;
}

// Values every run holds, whatever the seed: the ones most likely to break the escaping, the
// client's statement splitting or the server's string parsing.
std::vector<std::string> FixedValues(bool binary) {
    std::vector<std::string> values = {
        "",
        "'",
        "''",
        "'''",
        "''''''",
        "O'Brien",
        "'leading and trailing'",
        "\\",
        "\\\\",
        "\\\\\\\\\\",
        "ends in a backslash\\",
        "ends in two backslashes\\\\",
        "\\'",
        "'\\",
        "\\'\\'\\'",
        "C:\\tmp\\new\\x00\\0\\n\\r\\Z\\%\\_\\b\\t",
        "\"double\" `back` ticks",
        "a;b;;c;",
        "-- comment",
        "--",
        "/* open comment",
        "*/",
        "/*!50000 SELECT 1 */",
        "# hash",
        "\ttabs\t\t",
        "ctrl-z \x1A here\x1A",
        "\x1A",
        "   ",
        " \t \x01\x1F ",
        "x'; DROP TABLE t; --",
        "\\'; DROP TABLE t; -- ",
        "'); DROP TABLE t; --",
        "\\\\'; SELECT 1; #",
        "DELIMITER //",
        "\\! touch /tmp/quenlo-escaped",
        "system touch /tmp/quenlo-escaped",
        "\\. /etc/passwd",
        "\\q",
        "%_%",
        "NULL",
        "\\N",
        std::string(kCyrillicUtf8),
        "\xF0\x9F\x93\x9A \xE2\x84\x96 \xE2\x80\x94 \xE2\x82\xAC",
    };
    if (binary) {
        values.emplace_back(kCyrillicCp1251);
        std::string every;
        for (int c = 1; c <= 0xFF; ++c) {
            if (c != '\r' && c != '\n') {
                every += static_cast<char>(c);
            }
        }
        values.push_back(every);
        values.emplace_back(every.rbegin(), every.rend());
        values.emplace_back("\x80\xFF\xFE\xC0\xAF\xED\xA0\x80");
    } else {
        std::string ascii;
        for (int c = 1; c < 0x80; ++c) {
            if (c != '\r' && c != '\n') {
                ascii += static_cast<char>(c);
            }
        }
        values.push_back(ascii);
    }
    return values;
}

// Short pieces that random values are built from.
std::vector<std::string> Pieces(bool binary) {
    std::vector<std::string> pieces = {
        "'",
        "''",
        "\\",
        "\\\\",
        "\"",
        "`",
        ";",
        "--",
        "/*",
        "*/",
        "#",
        "\t",
        " ",
        ",",
        "=",
        "*",
        "\x1A",
        "%",
        "_",
        "\\'",
        "'\\",
        std::string(kCyrillicUtf8),
        "\xE2\x84\x96",
        "\xF0\x9F\x98\x80",
        "abc",
        "DROP TABLE t",
    };
    if (binary) {
        pieces.emplace_back(kCyrillicCp1251);
    }
    return pieces;
}

std::string RandomValue(TRandom& random, bool binary, const std::vector<std::string>& pieces) {
    std::string value;
    std::size_t parts = random.Below(12);
    for (std::size_t i = 0; i < parts; ++i) {
        if (random.OneIn(3)) {
            value += pieces[random.Below(pieces.size())];
            continue;
        }
        std::size_t run = 1 + random.Below(20);
        for (std::size_t j = 0; j < run; ++j) {
            int c = binary ? 1 + static_cast<int>(random.Below(255))
                           : 1 + static_cast<int>(random.Below(127));
            value += c == '\r' || c == '\n' ? 'x' : static_cast<char>(c);
        }
    }
    return value;
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        hex += kDigits[u >> 4];
        hex += kDigits[u & 15];
    }
    return hex;
}

// A bare number as written in the export and as a DECIMAL(30,10) column prints it.
struct TNumber {
    const char* Literal;
    const char* Printed;
};
constexpr TNumber kNumbers[] = {
    {"0", "0.0000000000"},
    {"-17", "-17.0000000000"},
    {"+42", "42.0000000000"},
    {"3.25", "3.2500000000"},
    {".5", "0.5000000000"},
    {"-.75", "-0.7500000000"},
    {"1e3", "1000.0000000000"},
    {"2.5E-2", "0.0250000000"},
    {"+1.5e+2", "150.0000000000"},
    {"12345678901234567890", "12345678901234567890.0000000000"},
    {"NULL", "NULL"},
    {"null", "NULL"},
    {"Null", "NULL"},
};
// A bare value for the TINYINT column.
constexpr TNumber kFlags[] = {{"TRUE", "1"},    {"false", "0"}, {"True", "1"},   {"FALSE", "0"},
                              {"-128", "-128"}, {"127", "127"}, {"NULL", "NULL"}};

// One field line: a token, one blank, then the assignment with some of the white space the
// grammar allows (blanks and tabs around the column and "=", white space after the closing
// apostrophe, which is dropped).
std::string FieldLine(TRandom& random, std::string_view column, std::string_view value,
                      bool quoted) {
    static constexpr const char* kTokens[] = {"200", "#1", "a", "700\x01", "\xD0\x90", "1"};
    static constexpr const char* kBlanks[] = {"", "", "", " ", "\t", " \t "};
    static constexpr const char* kTrailing[] = {"", "", "", " ", "\t", " \t ", "\x0B\x0C\x1F "};
    std::string line = kTokens[random.Below(std::size(kTokens))];
    line += ' ';
    line += kBlanks[random.Below(std::size(kBlanks))];
    line += column;
    line += kBlanks[random.Below(std::size(kBlanks))];
    line += '=';
    line += kBlanks[random.Below(std::size(kBlanks))];
    if (quoted) {
        line += '\'';
        line += value;
        line += '\'';
    } else {
        line += value;
    }
    line += kTrailing[random.Below(std::size(kTrailing))];
    return line;
}

struct TRecord {
    std::vector<std::string> Lines;
    std::string Expected;
};

constexpr const char* kTextColumns[] = {"a", "b", "`c d`"};

// A quoted value as the export holds it and as the server must store it.
struct TValue {
    std::string Written;
    std::string Stored;
};

TRecord MakeRecord(TRandom& random, const std::vector<TValue>& textValues) {
    TRecord record;
    std::vector<std::string> printed(5, "NULL");
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i < textValues.size()) {
            lines.push_back(FieldLine(random, kTextColumns[i], textValues[i].Written, true));
            printed[i] = Hex(textValues[i].Stored);
        }
    }
    if (!random.OneIn(3)) {
        const TNumber& number = kNumbers[random.Below(std::size(kNumbers))];
        lines.push_back(FieldLine(random, "n", number.Literal, false));
        printed[3] = number.Printed;
    }
    if (!random.OneIn(3)) {
        const TNumber& flag = kFlags[random.Below(std::size(kFlags))];
        lines.push_back(FieldLine(random, "f", flag.Literal, false));
        printed[4] = flag.Printed;
    }
    // The fields of a record may come in any order.
    for (std::size_t i = lines.size(); i > 1; --i) {
        std::swap(lines[i - 1], lines[random.Below(i)]);
    }
    record.Lines = std::move(lines);
    for (std::size_t i = 0; i < printed.size(); ++i) {
        record.Expected += printed[i];
        record.Expected += i + 1 < printed.size() ? '\t' : '\n';
    }
    return record;
}

bool WriteFile(const char* name, const std::string& bytes) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) {
        std::perror(name);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::perror(name);
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view kind = argc > 1 ? argv[1] : "";
    if (argc < 4 || (kind != "binary" && kind != "utf8" && kind != "cp1251")) {
        std::fputs("Usage: quenlo-it-gen binary|utf8|cp1251 EXPORT EXPECTED [RECORDS] [SEED]\n",
                   stderr);
        return 2;
    }
    const bool binary = kind == "binary";
    const bool cp1251 = kind == "cp1251";
    const std::size_t randomRecords = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 2000;
    TRandom random{argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 1};

    // A value as written and stored; in CP1251 only the values that it can hold.
    auto value = [cp1251](const std::string& text, std::vector<TValue>& values) {
        TValue v{text, text};
        if (cp1251 && !ToCp1251(text, v.Written)) {
            return;
        }
        values.push_back(std::move(v));
    };

    // Every fixed value once in each text column, then records of random values.
    std::vector<TRecord> records;
    const std::vector<std::string> fixed = FixedValues(binary);
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        std::vector<TValue> values;
        for (std::size_t shift : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            value(fixed[(i + shift) % fixed.size()], values);
        }
        if (!values.empty()) {
            records.push_back(MakeRecord(random, values));
        }
    }
    std::vector<std::string> pieces;
    for (const auto& piece : Pieces(binary)) {
        std::vector<TValue> held;
        value(piece, held);
        if (!held.empty()) {
            pieces.push_back(piece);
        }
    }
    for (std::size_t i = 0; i < randomRecords; ++i) {
        std::vector<TValue> values;
        std::size_t count = random.Below(4);
        for (std::size_t j = 0; j < count; ++j) {
            value(RandomValue(random, binary, pieces), values);
        }
        TRecord record = MakeRecord(random, values);
        if (!record.Lines.empty()) {
            records.push_back(std::move(record));
        }
    }

    // Records are separated in every way the format allows; empty records (blank lines, "*****"
    // twice) are skipped by the converter and add no row.
    static constexpr const char* kSeparators[] = {"*****", "*****",        "*****",    "9 *****",
                                                  "",      "*****\n*****", "\n*****\n"};
    std::vector<std::string> lines;
    std::string expected;
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (auto& line : records[i].Lines) {
            lines.push_back(std::move(line));
        }
        expected += records[i].Expected;
        if (i + 1 < records.size() || !random.OneIn(2)) {
            std::string_view separator = kSeparators[random.Below(std::size(kSeparators))];
            std::size_t start = 0;
            for (;;) {
                std::size_t end = separator.find('\n', start);
                lines.emplace_back(separator.substr(start, end - start));
                if (end == std::string_view::npos) {
                    break;
                }
                start = end + 1;
            }
        }
    }
    // Line breaks: CR LF, LF or a lone CR, but no lone CR before an empty line, where CR and the
    // next LF would make one break.
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        bool last = i + 1 == lines.size();
        if (last && random.OneIn(2)) {
            break;
        }
        std::size_t lineBreak = random.Below(3);
        if (lineBreak == 2 && !last && lines[i + 1].empty()) {
            lineBreak = 0;
        }
        text += lineBreak == 0 ? "\r\n" : lineBreak == 1 ? "\n" : "\r";
    }
    if (!WriteFile(argv[2], text) || !WriteFile(argv[3], expected)) {
        return 1;
    }
    std::printf("%zu records, %zu values\n", records.size(), records.size() * 5);
    return 0;
}
