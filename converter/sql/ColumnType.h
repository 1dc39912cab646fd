#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quenlo/TableProfile.h"

namespace quenlo {

// How the values of a column become its type (TableProfile.h): each value reduced to a sample,
// the samples gathered into TColumnValues, the type read from those.

// How characters are counted in a character set, and the most bytes one takes.
struct TCharsetWidth {
    bool Utf8 = true;      // characters are counted; else bytes (one a character, or more)
    unsigned MaxBytes = 4; // of a character
};
// For a name as --charset takes it; "" is utf8mb4.
TCharsetWidth CharsetWidthOf(std::string_view charset);

// One value of one record, reduced to what shapes its column.
struct TValueSample {
    enum class TKind : unsigned char { Null, Text, Number };
    TKind Kind = TKind::Null;
    std::uint64_t Chars = 0; // of the text, or of the number as written
    std::uint64_t Bytes = 0;
    // A number: Chars and Bytes are the most it takes as text the server makes of it.
    std::uint64_t Written = 0; // its characters as written, which a joined value takes
    bool Decimal = false;      // with a point
    bool Double = false;       // with an exponent
    bool Negative = false;
    bool Wide = false;           // a whole number whose magnitude takes more than 64 bits
    std::uint64_t Magnitude = 0; // of a whole number
    std::uint32_t Digits = 0;    // before the point, leading zeros left out
    std::uint32_t Scale = 0;     // after the point
};

// The text between a quoted value's apostrophes, which the server stores byte for byte.
TValueSample SampleText(std::string_view text, TCharsetWidth width);
// A bare value that the converter takes: a number as ParseAssignment reads one, TRUE or FALSE.
TValueSample SampleNumber(std::string_view value);
void AddSample(TColumnValues& values, const TValueSample& sample);

// A column's type and what it costs a row.
struct TColumnType {
    std::string Sql;
    bool Varchar = false;
    std::uint64_t MaxBytes = 0;    // of the column's longest text, when it is text
    std::uint64_t ServerBytes = 0; // of a row as the server counts it (at most 65535)
    std::uint64_t InnoDbBytes = 0; // of a row as InnoDB counts it in a page (InnoDbRowBytes)
};
TColumnType TypeOf(const TColumnValues& values, TCharsetWidth width);
// The fewest bytes of an InnoDB row that a column of these values takes: its numeric type's, or
// that of the VARCHAR or TEXT that costs the row less. It never falls as values are added.
std::uint64_t LeastInnoDbBytes(const TColumnValues& values, TCharsetWidth width);
// No column costs an InnoDB row more than this: a DECIMAL(65,30).
constexpr std::uint64_t kMostInnoDbColumnBytes = 30;

// The bytes of the NULL flags of a row with nullable columns that allow NULL.
std::uint64_t NullFlagBytes(std::size_t nullable);
// The bytes InnoDB counts for a row (of a table without a key) whose columns take columnBytes:
// with its header, the NULL flags and the hidden columns. A page of 16 KiB keeps rows of at most
// kInnoDbMostRow bytes, and the server refuses to make a table whose row may take more.
std::uint64_t InnoDbRowBytes(std::uint64_t columnBytes, std::size_t nullable);
constexpr std::uint64_t kInnoDbMostRow = 8125;
// The smallest TEXT type that holds bytes.
TColumnType TextType(std::uint64_t bytes);

} // namespace quenlo
