#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How the server reads the names in a script: which words it keeps for itself, which names its
// lexer takes for literals, and which two names it takes for the same column.

// A reserved word of MariaDB (10.6 and later) or of MySQL (8.0 and 8.4), in any letter case.
bool IsReservedWord(std::string_view name);

// A bare name that the server's lexer reads as something else: a number with an exponent
// ("1e5", "12E3x"), a hexadecimal or binary number ("0x41", "0b1") or a character set
// introducer ("_utf8mb4").
bool IsLiteralLike(std::string_view name);

// A name, as IsIdentifier takes it, that the script must hold in backticks to be read as a name.
// A name already in backticks never needs them again.
bool NeedsQuoting(std::string_view name);

// A table ("db.table", each part judged on its own) or database name as the script must hold it:
// backticks around the parts that need them, everything else byte for byte as it stands.
std::string ScriptName(std::string_view name);

// A table name as the script must hold it after "INSERT INTO": as ScriptName holds it, and the
// table in backticks also where it is a word that is a name elsewhere but not there ("value",
// which the server reads as the start of the rows).
std::string ScriptTableName(std::string_view name);

// Letter case in column names, which the server does not tell apart: ASCII letters always, and
// Cyrillic letters in the character set the script is read in.
enum class TNameCase { Ascii, Utf8, Cp1251, Cp866, Koi8r };

// The letter case rules of the character set named in "SET NAMES" ("" for none: UTF-8, as the
// clients of today send).
TNameCase NameCaseOf(std::string_view charset);

// Writes the name as the server compares it to out, which has room for name.size() bytes:
// backticks dropped and every letter the server folds in lower case. Returns the length written.
std::size_t FoldName(std::string_view name, TNameCase nameCase, char* out);

// Whether the server takes the two column names, as written in a script read in the character
// set of nameCase, for the same column.
bool SameColumnName(std::string_view first, std::string_view second, TNameCase nameCase);
