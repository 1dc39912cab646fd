#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlo {

// The names that go into a script as they stand: the table, the database of "USE" and the
// character set of "SET NAMES". The conversion and the export check refuse the same names with
// the same messages.

// Nothing when every name given can go into the script, else the message for the first that
// cannot, such as "Invalid table name "x"". Names come trimmed; an empty name counts as not
// given.
std::optional<std::string> RefusedName(std::string_view table, std::string_view database,
                                       std::string_view charset);

// Whether the server, reading names in charset ("" for UTF-8), takes the two column names for the
// same column, with its own letter case rules; either may be written in backticks.
bool SameColumn(std::string_view first, std::string_view second, std::string_view charset);

} // namespace quenlo
