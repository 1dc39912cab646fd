/*
 * Decides how names are written in the script and when two column names are the same. ScriptName()
 * and ScriptTableName() go through QuotedName(), which splits a name at its dot and puts backticks
 * round the parts that NeedsQuoting() finds to be reserved words or literals. SameColumnName()
 * folds both names with FoldName() and compares the bytes; the TNameCase that NameCaseOf() picks
 * for a character set chooses the folding. The fold tables are built once and only read
 * afterwards.
 */
#include "SqlName.h"

#include <algorithm>
#include <array>

#include "Charset.h"

namespace {

// Reserved words of MariaDB 10.6 to 10.11 and 11.x and of MySQL 8.0 (every 8.0.x release) and
// 8.4, from both servers' published keyword lists, in lower case and sorted.
constexpr std::string_view kReservedWords[] = {
    "_filename",
    "accessible",
    "add",
    "admin",
    "all",
    "alter",
    "analyze",
    "and",
    "array",
    "as",
    "asc",
    "asensitive",
    "before",
    "between",
    "bigint",
    "binary",
    "blob",
    "both",
    "by",
    "call",
    "cascade",
    "case",
    "change",
    "char",
    "character",
    "check",
    "collate",
    "column",
    "condition",
    "constraint",
    "continue",
    "convert",
    "create",
    "cross",
    "cube",
    "cume_dist",
    "current_date",
    "current_role",
    "current_time",
    "current_timestamp",
    "current_user",
    "cursor",
    "database",
    "databases",
    "day_hour",
    "day_microsecond",
    "day_minute",
    "day_second",
    "dec",
    "decimal",
    "declare",
    "default",
    "delayed",
    "delete",
    "delete_domain_id",
    "dense_rank",
    "desc",
    "describe",
    "deterministic",
    "distinct",
    "distinctrow",
    "div",
    "do_domain_ids",
    "double",
    "drop",
    "dual",
    "each",
    "else",
    "elseif",
    "empty",
    "enclosed",
    "escaped",
    "except",
    "exists",
    "exit",
    "explain",
    "false",
    "fetch",
    "first_value",
    "float",
    "float4",
    "float8",
    "for",
    "force",
    "foreign",
    "from",
    "fulltext",
    "function",
    "general",
    "generated",
    "get",
    "grant",
    "group",
    "grouping",
    "groups",
    "having",
    "high_priority",
    "hour_microsecond",
    "hour_minute",
    "hour_second",
    "if",
    "ignore",
    "ignore_domain_ids",
    "ignore_server_ids",
    "in",
    "index",
    "infile",
    "inner",
    "inout",
    "insensitive",
    "insert",
    "int",
    "int1",
    "int2",
    "int3",
    "int4",
    "int8",
    "integer",
    "intersect",
    "interval",
    "into",
    "io_after_gtids",
    "io_before_gtids",
    "is",
    "iterate",
    "join",
    "json_table",
    "key",
    "keys",
    "kill",
    "lag",
    "last_value",
    "lateral",
    "lead",
    "leading",
    "leave",
    "left",
    "like",
    "limit",
    "linear",
    "lines",
    "load",
    "localtime",
    "localtimestamp",
    "lock",
    "long",
    "longblob",
    "longtext",
    "loop",
    "low_priority",
    "manual",
    "master_bind",
    "master_demote_to_replica",
    "master_demote_to_slave",
    "master_heartbeat_period",
    "master_ssl_verify_server_cert",
    "match",
    "maxvalue",
    "mediumblob",
    "mediumint",
    "mediumtext",
    "member",
    "middleint",
    "minute_microsecond",
    "minute_second",
    "mod",
    "modifies",
    "natural",
    "no_write_to_binlog",
    "not",
    "nth_value",
    "ntile",
    "null",
    "numeric",
    "of",
    "offset",
    "on",
    "optimize",
    "optimizer_costs",
    "option",
    "optionally",
    "or",
    "order",
    "out",
    "outer",
    "outfile",
    "over",
    "page_checksum",
    "parallel",
    "parse_vcol_expr",
    "partition",
    "percent_rank",
    "portion",
    "precision",
    "primary",
    "procedure",
    "purge",
    "qualify",
    "range",
    "rank",
    "read",
    "read_write",
    "reads",
    "real",
    "recursive",
    "ref_system_id",
    "references",
    "regexp",
    "release",
    "rename",
    "repeat",
    "replace",
    "require",
    "resignal",
    "restrict",
    "return",
    "returning",
    "revoke",
    "right",
    "rlike",
    "row",
    "row_number",
    "rows",
    "schema",
    "schemas",
    "second_microsecond",
    "select",
    "sensitive",
    "separator",
    "set",
    "show",
    "signal",
    "slow",
    "smallint",
    "spatial",
    "specific",
    "sql",
    "sql_big_result",
    "sql_calc_found_rows",
    "sql_small_result",
    "sqlexception",
    "sqlstate",
    "sqlwarning",
    "ssl",
    "starting",
    "stats_auto_recalc",
    "stats_persistent",
    "stats_sample_pages",
    "stored",
    "straight_join",
    "system",
    "table",
    "tablesample",
    "terminated",
    "then",
    "tinyblob",
    "tinyint",
    "tinytext",
    "to",
    "trailing",
    "trigger",
    "true",
    "undo",
    "union",
    "unique",
    "unlock",
    "unsigned",
    "update",
    "usage",
    "use",
    "using",
    "utc_date",
    "utc_time",
    "utc_timestamp",
    "values",
    "varbinary",
    "varchar",
    "varcharacter",
    "varying",
    "virtual",
    "when",
    "where",
    "while",
    "window",
    "with",
    "write",
    "xor",
    "year_month",
    "zerofill",
};
// The length of master_ssl_verify_server_cert. IsReservedWord() sizes its buffer by it and turns
// longer names away, so a longer word added to the list would not be found until this grows with
// it.
constexpr std::size_t kLongestReservedWord = 29;
// The lookup is a binary search by byte value, in which an underscore comes before the lower case
// letters: read, read_write, reads. An entry out of place stops the build.
static_assert(std::is_sorted(std::begin(kReservedWords), std::end(kReservedWords)));

// Changes A to Z only, whatever the locale. Bytes from 0x80 up pass unchanged, so the bytes of a
// multi-byte character survive.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Lower case of a Cyrillic code point, U+0400-U+04FF, as the server folds it: only the pairs its
// case tables know.
unsigned LowerCyrillic(unsigned cp) {
    // U+0400-U+040F have their lower case 0x50 further on: U+0401 becomes U+0451.
    if (cp < 0x410) {
        return cp + 0x50;
    }
    // The main alphabet has it 0x20 further on: U+0410 becomes U+0430.
    if (cp < 0x430) {
        return cp + 0x20;
    }
    // From here on the two cases alternate. In these ranges the upper case letter has the even
    // code: U+0490 becomes U+0491, which itself stays.
    const bool evenUpper = (cp >= 0x460 && cp <= 0x481) || (cp >= 0x48C && cp <= 0x4BF) ||
                           (cp >= 0x4D0 && cp <= 0x4F5) || (cp >= 0x4F8 && cp <= 0x4F9);
    // In these the upper case letter has the odd code: U+04C1 becomes U+04C2. A code in neither
    // set, such as U+04C0, is returned as it is.
    const bool oddUpper = (cp >= 0x4C1 && cp <= 0x4C4) || (cp >= 0x4C7 && cp <= 0x4C8) ||
                          (cp >= 0x4CB && cp <= 0x4CC);
    if ((evenUpper && cp % 2 == 0) || (oddUpper && cp % 2 == 1)) {
        return cp + 1;
    }
    return cp;
}

using TFoldTable = std::array<unsigned char, 256>;

// Runs of upper case letters and where their lower case letters start.
struct TCaseRun {
    int Upper;
    int Lower;
    // A run given without a count is a single pair.
    int Count = 1;
};

// Lower case of a single-byte character set: ASCII, then the runs of its other letters.
TFoldTable MakeFold(std::initializer_list<TCaseRun> runs) {
    TFoldTable table{};
    // Each byte starts as its ASCII lower case or as itself, so a byte that no run names folds to
    // itself.
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] =
            static_cast<unsigned char>(Lower(static_cast<char>(c)));
    }
    for (const TCaseRun& run : runs) {
        for (int i = 0; i < run.Count; ++i) {
            table[static_cast<std::size_t>(run.Upper + i)] =
                static_cast<unsigned char>(run.Lower + i);
        }
    }
    return table;
}

// The run of 32 takes 0xC0-0xDF to 0xE0-0xFF, so 0xC1 becomes 0xE1. 0xA8 lies outside that block
// and needs an entry of its own.
const TFoldTable kCp1251Fold = MakeFold({{0xC0, 0xE0, 32},
                                         {0xA8, 0xB8},
                                         {0x80, 0x90},
                                         {0x81, 0x83},
                                         {0x8A, 0x9A, 6},
                                         {0xA1, 0xA2},
                                         {0xA3, 0xBC},
                                         {0xA5, 0xB4},
                                         {0xAA, 0xBA},
                                         {0xAF, 0xBF},
                                         {0xB2, 0xB3},
                                         {0xBD, 0xBE}});
// The alphabet takes two runs because its lower case is split: 0x80-0x8F go to 0xA0-0xAF, but
// 0x90-0x9F go to 0xE0-0xEF, past the box-drawing characters.
const TFoldTable kCp866Fold = MakeFold(
    {{0x80, 0xA0, 16}, {0x90, 0xE0, 16}, {0xF0, 0xF1}, {0xF2, 0xF3}, {0xF4, 0xF5}, {0xF6, 0xF7}});
// KOI8-R puts lower case before upper case, so folding goes down: 0xE1 becomes 0xC1.
const TFoldTable kKoi8rFold = MakeFold({{0xE0, 0xC0, 32}, {0xB3, 0xA3}});

// out needs room for name.size() bytes. The folded name is just as long, since a folded Cyrillic
// letter is still within U+0400-U+04FF and so still two bytes.
std::size_t FoldUtf8(std::string_view name, char* out) {
    const std::size_t size = name.size();
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned, so that subtracting 0xD0 from a smaller byte wraps to a huge number and the
        // one comparison below covers both ends of D0-D3.
        const auto lead = static_cast<unsigned char>(name[i]);
        // Cyrillic, U+0400-U+04FF, is two bytes, D0-D3 and a continuation byte, in either case.
        if (lead - 0xD0U < 4 && i + 1 < size &&
            (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) {
            // Both bytes have to be rebuilt, as the lead byte can change too: D0 A0 is U+0420,
            // which folds to U+0440, written D1 80.
            const unsigned cp = LowerCyrillic(((lead & 0x1FU) << 6) |
                                              (static_cast<unsigned char>(name[i + 1]) & 0x3FU));
            out[i] = static_cast<char>(0xC0 | (cp >> 6));
            out[i + 1] = static_cast<char>(0x80 | (cp & 0x3F));
            // The continuation byte is already written; the loop must not take it for a character.
            ++i;
        } else {
            // Letters of other scripts are copied byte for byte, so their upper and lower case
            // stay different names. A Cyrillic lead byte cut off at the end of the name is copied
            // too.
            out[i] = Lower(name[i]);
        }
    }
    return size;
}

} // namespace

bool IsReservedWord(std::string_view name) {
    // The upper limit also keeps the copy below within its buffer. No word in the list is shorter
    // than two letters.
    if (name.size() < 2 || name.size() > kLongestReservedWord) {
        return false;
    }
    char lower[kLongestReservedWord];
    for (std::size_t i = 0; i < name.size(); ++i) {
        lower[i] = Lower(name[i]);
    }
    // The length is passed along because the buffer has no terminating NUL.
    return std::binary_search(std::begin(kReservedWords), std::end(kReservedWords),
                              std::string_view(lower, name.size()));
}

// Tells whether the server would read the bare name as a literal or as the character set prefix of
// one.
bool IsLiteralLike(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    // An underscore before a character set name, as in _utf8, introduces a string literal in that
    // set.
    if (name[0] == '_') {
        return IsServerCharset(name.substr(1));
    }
    if (!IsDigit(name[0])) {
        return false;
    }
    // The lexer takes "0x" and "0b" in lower case only, and only when the whole name is digits.
    if (name.size() > 2 && name[0] == '0' && name[1] == 'x') {
        // 0x1F is a number, while 0x1G stays a name. A bare 0x is too short for this test and is
        // no exponent either, so it is a name as well.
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
    // 1e5 and 1e5abc both count as literals, 1e and 12ab do not. The length test comes first, so
    // that both bytes read after the digits exist.
    return i + 1 < name.size() && (name[i] == 'e' || name[i] == 'E') && IsDigit(name[i + 1]);
}

bool NeedsQuoting(std::string_view name) {
    // A name that already starts with a backtick must not get a second pair.
    if (name.empty() || name[0] == '`') {
        return false;
    }
    // Only a leading underscore or digit can make a literal, so other names need just the word
    // list. The list is asked here too, for _filename.
    if (name[0] == '_' || IsDigit(name[0])) {
        return IsLiteralLike(name) || IsReservedWord(name);
    }
    return IsReservedWord(name);
}

namespace {

// The words the server reads as part of the statement, not as the table, right after "INSERT
// INTO", though they are names everywhere else: "INSERT INTO value SET a=1" fails.
bool IsInsertWord(std::string_view name) {
    constexpr std::string_view kValue = "value";
    // Given both ends of both ranges, equal() also compares the lengths: VALUE matches, values
    // does not, though that one is in the reserved list anyway.
    return std::equal(name.begin(), name.end(), kValue.begin(), kValue.end(),
                      [](char c, char word) { return Lower(c) == word; });
}

// Quotes each part on its own: in db.order only order gets backticks. With table set, the last
// part is also quoted when it is the word that INSERT INTO would misread.
std::string QuotedName(std::string_view name, bool table) {
    std::string written;
    // A dot inside backticks is part of the name, not between two names.
    std::size_t dot = std::string_view::npos;
    if (!name.empty() && name[0] == '`') {
        // Only a dot right after the closing backtick separates two names. If there is none, the
        // whole name is one part and is written as it stands.
        const std::size_t close = name.find('`', 1);
        if (close != std::string_view::npos && close + 1 < name.size() && name[close + 1] == '.') {
            dot = close + 1;
        }
    } else {
        // The first dot splits the name; any later dot stays in the second part.
        dot = name.find('.');
    }
    // Appends one part to written, in backticks when it needs them.
    auto add = [&written](std::string_view part, bool quoteInsertWord = false) {
        if (NeedsQuoting(part) || (quoteInsertWord && IsInsertWord(part))) {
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

// For names that do not follow INSERT INTO: a column called value stays bare here.
std::string ScriptName(std::string_view name) {
    return QuotedName(name, false);
}

// For the table after INSERT INTO: value is put in backticks here, and so is the second part of
// db.value.
std::string ScriptTableName(std::string_view name) {
    return QuotedName(name, true);
}

TNameCase NameCaseOf(std::string_view charset) {
    std::string lower(charset);
    // Lower case first, so CP1251 and cp1251 give the same answer.
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    // An empty name and binary are treated as UTF-8 too.
    if (lower.empty() || lower == "utf8mb4" || lower == "utf8mb3" || lower == "utf8" ||
        lower == "binary") {
        return TNameCase::Utf8;
    }
    if (lower == "cp1251") {
        return TNameCase::Cp1251;
    }
    if (lower == "cp866") {
        return TNameCase::Cp866;
    }
    if (lower == "koi8r") {
        return TNameCase::Koi8r;
    }
    // For a set without a table here, such as latin1, only A to Z are folded; names that differ in
    // any other byte are different columns.
    return TNameCase::Ascii;
}

// out needs room for name.size() bytes and gets no terminating NUL; the length used is returned.
std::size_t FoldName(std::string_view name, TNameCase nameCase, char* out) {
    // Enclosing backticks are not part of the name, so a name matches with or without them. The
    // size test keeps a lone backtick from counting as both ends.
    if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
        name = name.substr(1, name.size() - 2);
    }
    // Stays null for ASCII, where the loop below uses Lower() instead.
    const TFoldTable* table = nullptr;
    switch (nameCase) {
    case TNameCase::Utf8:
        return FoldUtf8(name, out);
    case TNameCase::Cp1251:
        table = &kCp1251Fold;
        break;
    case TNameCase::Cp866:
        table = &kCp866Fold;
        break;
    case TNameCase::Koi8r:
        table = &kKoi8rFold;
        break;
    case TNameCase::Ascii:
        break;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Where char is signed, a byte from 0x80 up is negative and would index outside the table
        // without this cast.
        out[i] = table != nullptr ? static_cast<char>((*table)[static_cast<unsigned char>(name[i])])
                                  : Lower(name[i]);
    }
    return name.size();
}

bool SameColumnName(std::string_view first, std::string_view second, TNameCase nameCase) {
    // The buffers start at the full length because FoldName() writes into them, then shrink to
    // what it used: Id in backticks takes 4 bytes, folds to the 2 bytes id, and so equals ID.
    std::string a(first.size(), '\0');
    std::string b(second.size(), '\0');
    a.resize(FoldName(first, nameCase, a.data()));
    b.resize(FoldName(second, nameCase, b.data()));
    return a == b;
}
