#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quenlo {

// What a value of a row stands for, as the server reads it in a statement.
enum class TCellKind : std::uint8_t {
    Text,    // a quoted string: its bytes, the escapes undone
    Whole,   // a number without point or exponent, as written ("-12", "+7"), of any length
    Decimal, // a number with a point and no exponent, as written ("3.50", ".5")
    Double,  // a number with an exponent, as written ("1e3")
    Null,
    True,
    False,
    Default, // the record does not set the column
};

// One value of a row: Bytes are a Text's bytes or a number's digits as written, and empty for
// the other kinds.
struct TValueCell {
    TCellKind Kind = TCellKind::Default;
    std::string_view Bytes;

    friend bool operator==(const TValueCell&, const TValueCell&) = default;
};

// Where a name or a value stands in a statement's text, as the converter wrote it there.
struct TTextSpan {
    std::size_t Offset = 0;
    std::size_t Length = 0;

    friend bool operator==(const TTextSpan&, const TTextSpan&) = default;
};

} // namespace quenlo
