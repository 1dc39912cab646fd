#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quenlo/Cells.h"

// How the server reads the values of a statement with backslash escapes on (its default
// sql_mode), written apart from the converter so that each can catch the other's fault.
namespace server_reading {

// The bytes that the body of a quoted string (between its apostrophes) stands for; nothing when
// an apostrophe in it would end the string early, or a backslash ends it.
inline std::optional<std::string> QuotedBody(std::string_view body) {
    std::string bytes;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\'') {
            if (i + 1 == body.size() || body[i + 1] != '\'') {
                return std::nullopt;
            }
            bytes += '\'';
            ++i;
            continue;
        }
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (++i == body.size()) {
            return std::nullopt;
        }
        switch (body[i]) {
        case '0':
            bytes += '\0';
            break;
        case 'b':
            bytes += '\b';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'Z':
            bytes += '\x1A';
            break;
        // Kept with their backslash, for LIKE patterns.
        case '%':
            bytes += "\\%";
            break;
        case '_':
            bytes += "\\_";
            break;
        default:
            bytes += body[i];
        }
    }
    return bytes;
}

// The values of a row "(v1, v2)" as the server reads them, each with its kind; nothing when the
// row does not read as values.
inline std::optional<std::vector<std::pair<quenlo::TCellKind, std::string>>>
RowValues(std::string_view row) {
    using quenlo::TCellKind;
    if (row.size() < 2 || row.front() != '(' || row.back() != ')') {
        return std::nullopt;
    }
    row = row.substr(1, row.size() - 2);
    std::vector<std::pair<TCellKind, std::string>> values;
    for (;;) {
        std::size_t end = 0;
        if (!row.empty() && row[0] == '\'') {
            // The string ends at the first apostrophe that is neither escaped nor doubled.
            end = 1;
            while (end < row.size()) {
                if (row[end] == '\\') {
                    end += 2;
                } else if (row[end] == '\'' && end + 1 < row.size() && row[end + 1] == '\'') {
                    end += 2;
                } else if (row[end] == '\'') {
                    break;
                } else {
                    ++end;
                }
            }
            if (end >= row.size()) {
                return std::nullopt;
            }
            std::optional<std::string> bytes = QuotedBody(row.substr(1, end - 1));
            if (!bytes) {
                return std::nullopt;
            }
            values.emplace_back(TCellKind::Text, std::move(*bytes));
            ++end;
        } else {
            end = row.find(", ");
            end = end == std::string_view::npos ? row.size() : end;
            std::string word(row.substr(0, end));
            std::string upper;
            for (char c : word) {
                upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            }
            if (upper == "NULL" || upper == "TRUE" || upper == "FALSE" || upper == "DEFAULT") {
                values.emplace_back(upper == "NULL"    ? TCellKind::Null
                                    : upper == "TRUE"  ? TCellKind::True
                                    : upper == "FALSE" ? TCellKind::False
                                                       : TCellKind::Default,
                                    "");
            } else {
                const TCellKind kind = upper.find('E') != std::string::npos  ? TCellKind::Double
                                       : word.find('.') != std::string::npos ? TCellKind::Decimal
                                                                             : TCellKind::Whole;
                values.emplace_back(kind, std::move(word));
            }
        }
        row.remove_prefix(end);
        if (row.empty()) {
            return values;
        }
        if (!row.starts_with(", ")) {
            return std::nullopt;
        }
        row.remove_prefix(2);
    }
}

} // namespace server_reading
