#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Any failure a user must read: a file that cannot be opened, read or written, a refused name.
class EQuenloError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field line of the export that is not one column assignment.
class ERefusedLine : public EQuenloError {
public:
    ERefusedLine(const std::string& fileName, std::int64_t line, std::string_view reason,
                 std::string_view text);
    std::int64_t Line;
    std::string Reason;
};
