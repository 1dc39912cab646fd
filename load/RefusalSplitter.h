#pragma once

#include <cstddef>
#include <functional>
#include <string>

// What the server said when it refused rows: its error number (0 when the rows were not sent,
// too large for one packet) and message.
struct TServerError {
    unsigned Code = 0;
    std::string Message;
};

// Runs the rows from first to last (last not included) alone: true when the server kept them;
// false, with its error, when it refused them. Raises when the load itself fails, which no row
// is to blame for.
using TRunRows = std::function<bool(std::size_t first, std::size_t last, TServerError& error)>;
// Hands on a row the server refuses alone, with its error.
using TRefuseRow = std::function<void(std::size_t row, const TServerError& error)>;

// The rows from first to last were refused together, with error: halves are run in turn until
// the rows refused alone are found, each handed to refuse in order. A half the server kept is
// not run again, so that no row is kept twice; a raise from run ends the search.
void SplitRefused(std::size_t first, std::size_t last, TServerError error, const TRunRows& run,
                  const TRefuseRow& refuse);
