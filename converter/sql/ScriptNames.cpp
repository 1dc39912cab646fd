/*
 * Applies the name rules of a script's character set to its table, database and column names.
 */
#include "quenlo/ScriptNames.h"

#include "quenlo/Charset.h"
#include "quenlo/Names.h"
#include "sql/SqlName.h"

namespace quenlo {

// Returns the message for the first argument that fails, or nullopt when none does. An empty
// argument counts as not given and is skipped.
std::optional<std::string> RefusedName(std::string_view table, std::string_view database,
                                       std::string_view charset) {
    auto invalid = [](const char* what, std::string_view name) {
        return std::string("Invalid ") + what + " name \"" + Visible(name) + "\"";
    };
    if (!charset.empty()) {
        if (!IsIdentifier(charset)) {
            return invalid("character set", charset);
        }
        if (const char* reason = RefuseCharset(charset)) {
            return "Character set \"" + std::string(charset) + "\" refused: " + reason;
        }
    }
    // The character set is settled first because the bytes a name may hold depend on it;
    // NameCaseOf gives an empty one the UTF-8 rules.
    const TNameCase nameCase = NameCaseOf(charset);
    if (!table.empty() && (!IsTableName(table) || RefusedNameBytes(table, nameCase) != nullptr)) {
        return invalid("table", table);
    }
    if (!database.empty() &&
        (!IsIdentifier(database) || RefusedNameBytes(database, nameCase) != nullptr)) {
        return invalid("database", database);
    }
    return std::nullopt;
}

bool SameColumn(std::string_view first, std::string_view second, std::string_view charset) {
    return SameColumnName(first, second, NameCaseOf(charset));
}

} // namespace quenlo
