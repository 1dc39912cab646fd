#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo {

// What an export's values tell about the table that can hold them all, gathered per column
// (never per record), and the CREATE TABLE statement made from it.

// What the values one column takes, over the records that shape the table, have in common.
struct TColumnValues {
    std::int64_t Records = 0; // records that set the column
    bool Null = false;        // a record sets it to NULL

    bool Text = false;          // a quoted value, or values joined into one
    std::uint64_t MaxChars = 0; // of the longest text, in characters of the character set
    std::uint64_t MaxBytes = 0;

    // Bare numbers (TRUE and FALSE are 1 and 0).
    bool Integers = false;
    bool Decimals = false;         // with a point, no exponent
    bool Doubles = false;          // with an exponent: the server reads them as doubles
    bool Wide = false;             // a whole number beyond the 64-bit ranges
    std::int64_t Min = 0;          // the lowest whole number below zero, else 0
    std::uint64_t Max = 0;         // the highest whole number above zero, else 0
    std::uint32_t Digits = 0;      // most digits before the point, leading zeros left out
    std::uint32_t Scale = 0;       // most digits after the point
    std::uint32_t Significant = 0; // most digits of a number without an exponent
    std::uint64_t NumberChars = 0; // the most characters a number can take as text
};

struct TColumnProfile {
    std::string Name; // as the script writes it: backticks where it needs them
    TColumnValues Values;
};

struct TTableProfile {
    std::string CharsetName;             // as --charset names it; "" for utf8mb4
    std::vector<TColumnProfile> Columns; // in the order the export first sets them
    std::int64_t Records = 0;            // records that shaped the table
};

// The type a column's values take, such as "SMALLINT UNSIGNED", "DECIMAL(6,2)" or
// "VARCHAR(40)", with " NOT NULL" when every record sets it to a value. Text is counted in
// characters of the character set charset names ("" for utf8mb4).
std::string ColumnType(const TColumnValues& values, std::int64_t records, std::string_view charset);

// "CREATE TABLE IF NOT EXISTS <table> (...) ENGINE=InnoDB DEFAULT CHARSET=<charset>;" for the
// table name as the script writes it (ScriptTableName), or "" when the profile has no column.
// VARCHAR columns that would make a row longer than the server or InnoDB allows become TEXT,
// costliest first; raises EQuenloError when even then no table holds the row.
std::string CreateTableStatement(const TTableProfile& profile, std::string_view tableName);

} // namespace quenlo
