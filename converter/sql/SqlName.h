#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlo {

// How the server reads the names in a script: which words it keeps for itself, which names its
// lexer takes for literals, and which two names it takes for the same column.

// A reserved word of MariaDB (10.6 and later) or of MySQL (8.0 and 8.4), in any letter case.
bool IsReservedWord(std::string_view name);

// A bare name that the server's lexer reads as something else: a number with an exponent
// ("1e5", "12E3x"), a hexadecimal or binary number ("0x41", "0b1") or a character set
// introducer ("_utf8mb4").
bool IsLiteralLike(std::string_view name);

// How the server reads the names of a script in the character set it is read in ("SET NAMES"):
// which letters it takes for the same in another case, and which bytes a bare name may hold. Made
// from the server's own tables (scripts/gen-name-tables).
struct TNameCase {
    enum class TKind : unsigned char {
        Utf8,       // UTF-8 (utf8mb4, utf8mb3), and no "SET NAMES" at all
        Binary,     // bytes taken as UTF-8, but no byte beyond ASCII in a bare name
        SingleByte, // one of the single-byte sets, Set in the server's tables
        AsciiOnly,  // the multi-byte sets other than UTF-8: only ASCII letter case is known
    };
    TKind Kind = TKind::Utf8;
    unsigned char Set = 0;

    static const TNameCase Utf8;
    bool operator==(const TNameCase&) const = default;
};
inline constexpr TNameCase TNameCase::Utf8{};

// The letter case rules of the character set named in "SET NAMES" ("" for none: UTF-8, as the
// clients of today send).
TNameCase NameCaseOf(std::string_view charset);

// A name, as IsIdentifier takes it, that the script must hold in backticks to be read as a name:
// a reserved word, a name the lexer reads as a literal, or one with a byte that the character
// set does not let a bare name hold (such as "«" or "№" in CP1251). A name already in
// backticks never needs them again.
bool NeedsQuoting(std::string_view name, TNameCase nameCase = TNameCase::Utf8);

// Why the server cannot take the name in any form, or nullptr: it holds a byte that the
// character set has no character for, in UTF-8 a character beyond U+FFFF, or in a multi-byte set
// other than UTF-8 any byte beyond ASCII.
const char* RefusedNameBytes(std::string_view name, TNameCase nameCase);

// A table ("db.table", each part judged on its own) or database name as the script must hold it:
// backticks around the parts that need them, everything else byte for byte as it stands.
std::string ScriptName(std::string_view name, TNameCase nameCase = TNameCase::Utf8);

// A table name as the script must hold it after "INSERT INTO": as ScriptName holds it, and the
// table in backticks also where it is a word that is a name elsewhere but not there ("value",
// which the server reads as the start of the rows).
std::string ScriptTableName(std::string_view name, TNameCase nameCase = TNameCase::Utf8);

// The name as the server compares it: backticks dropped and every letter in the lower case the
// server compares names in (which may be longer or shorter in UTF-8 than the letter it folds).
std::string FoldName(std::string_view name, TNameCase nameCase);

// The name as the server's index of a table's columns compares it, in a table of 32 columns or
// more, where more letters are one than FoldName says ("е" and "ё", "у" and "ў"; made from the
// server's own answers by scripts/gen-name-tables). Two names FoldName tells apart may have one
// key: such a table takes them for one column, and a statement that names both for one column
// named twice.
std::string IndexedName(std::string_view name, TNameCase nameCase);

// Whether the server takes the two column names, as written in a script read in the character
// set of nameCase, for the same column.
bool SameColumnName(std::string_view first, std::string_view second, TNameCase nameCase);

} // namespace quenlo
