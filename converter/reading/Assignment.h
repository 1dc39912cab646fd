#pragma once

#include <cstddef>
#include <string_view>

#include "quenlo/Names.h"

namespace quenlo {

// One field line, token and trailing white space dropped, read as a single column assignment:
// blanks or tabs, a column, blanks or tabs, "=", blanks or tabs, then a value that is a quoted
// string running from its first apostrophe to the line's last byte, or a bare number, NULL,
// TRUE or FALSE. Nothing else can reach the script, so no export can add a statement to it.
struct TAssignment {
    std::string_view Column; // as written, backticks included
    bool Quoted = false;
    std::size_t Quote = 0; // position of the opening apostrophe when Quoted
    std::size_t Value = 0; // position of the value, its opening apostrophe when Quoted
    bool Null = false;     // the value is NULL
    bool Expected = false; // Column is the expected column handed to ParseAssignment
};

// nullptr when the line is one assignment, else a short reason for a user. expected, when not
// empty, is a column as ParseAssignment gave it for another line, which the caller takes for
// likely: when the line starts with it, it is taken without reading it byte by byte, with the
// same result.
const char* ParseAssignment(std::string_view line, TAssignment& assignment,
                            std::string_view expected = {});

} // namespace quenlo
