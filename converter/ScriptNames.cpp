/*
 * Checks the table, the database and the character set in that order and stops at the first
 * failure, so a bad table name hides a bad database name. A character set has to be an identifier
 * before RefuseCharset() is asked for a reason against it.
 */
#include "ScriptNames.h"

#include "Assignment.h"
#include "Charset.h"
#include "FieldLine.h"

std::string RefusedName(std::string_view table, std::string_view database,
                        std::string_view charset) {
    auto invalid = [](const char* what, std::string_view name) {
        return std::string("Invalid ") + what + " name \"" + Visible(name) + "\"";
    };
    if (!table.empty() && !IsTableName(table)) {
        return invalid("table", table);
    }
    if (!database.empty() && !IsIdentifier(database)) {
        return invalid("database", database);
    }
    if (!charset.empty()) {
        if (!IsIdentifier(charset)) {
            return invalid("character set", charset);
        }
        if (const char* reason = RefuseCharset(charset)) {
            return "Character set \"" + std::string(charset) + "\" refused: " + reason;
        }
    }
    return "";
}
