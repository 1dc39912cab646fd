#pragma once

#include <cstdint>

namespace quenlo {

// Where a NUL byte ended the text, for a warning: the data after it is not converted.
struct TTextEnd {
    std::int64_t NulLine = 0;      // the line holding the NUL byte, 0 when there is none
    std::int64_t IgnoredBytes = 0; // the bytes after it, -1 when the input cannot tell (a pipe)
};

} // namespace quenlo
