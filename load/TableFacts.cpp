#include "TableFacts.h"

#include <mysqld_error.h>

#include <utility>

#include "quenlo/Names.h"
#include "quenlo/QuenloError.h"

using namespace quenlo;

namespace {

// The WHERE clause that finds the table in an information_schema table by its schema and table
// columns (by default those of TABLES and COLUMNS as "t"), and whether it is in the session's
// database.
std::pair<std::string, bool> TableWhere(TSession& session, std::string_view table,
                                        const std::string& schemaColumn = "t.TABLE_SCHEMA",
                                        const std::string& tableColumn = "t.TABLE_NAME") {
    const TTableNameParts parts = SplitTableName(table);
    const std::string schemaText = parts.Database.empty()
                                       ? std::string("DATABASE()")
                                       : session.Quote(std::string(Unquoted(parts.Database)));
    return {" WHERE " + schemaColumn + " = " + schemaText + " AND " + tableColumn + " = " +
                session.Quote(std::string(Unquoted(parts.Table))),
            parts.Database.empty()};
}

// Refuses a table that is not there or cannot roll back (unless allowed), by what
// information_schema says of it; returns whether it can roll back.
bool CheckEngine(TSession& session, std::string_view table, bool inSessionDatabase,
                 const std::string& where, bool allowNonTransactional) {
    session.Query(
        "SELECT IFNULL(t.ENGINE, ''), IFNULL(e.TRANSACTIONS, 'NO') FROM "
        "information_schema.TABLES t LEFT JOIN information_schema.ENGINES e ON e.ENGINE = "
        "t.ENGINE" +
        where);
    const TSession::TResult found = session.Result();
    MYSQL_ROW row = found ? mysql_fetch_row(found.get()) : nullptr;
    if (row == nullptr) {
        throw EServerFailure(
            "Table '" + Visible(table) + "' doesn't exist" +
                (inSessionDatabase ? " (is the database right? -d NAME says it)" : ""),
            ER_NO_SUCH_TABLE);
    }
    const std::string engine = row[0];
    if (std::string_view(row[1]) != "YES" && !allowNonTransactional) {
        throw EQuenloError("The table '" + Visible(table) + "' is " +
                           (engine.empty() ? std::string("a view") : engine) +
                           ", which cannot roll back: a failed load would leave the rows "
                           "before it. Give --allow-non-transactional to load it anyway");
    }
    return std::string_view(row[1]) == "YES";
}

// Refuses a table with triggers on INSERT (unless allowed): what they write elsewhere may not
// roll back, and a statement sent again to find a refused record would run them again. Returns
// whether it has any.
bool CheckTriggers(TSession& session, std::string_view table, const std::string& where,
                   bool allowNonTransactional) {
    session.Query("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS" + where +
                  " AND EVENT_MANIPULATION = 'INSERT' ORDER BY ACTION_TIMING, ACTION_ORDER");
    const TSession::TResult found = session.Result();
    std::string names;
    while (MYSQL_ROW trigger = found ? mysql_fetch_row(found.get()) : nullptr) {
        names += (names.empty() ? "" : ", ") +
                 Visible(std::string_view(trigger[0], mysql_fetch_lengths(found.get())[0]));
    }
    if (!names.empty() && !allowNonTransactional) {
        throw EQuenloError("The table '" + Visible(table) + "' has triggers on INSERT (" + names +
                           "), whose work may not roll back: a failed load could leave it, and "
                           "finding a refused record would run them again. Give "
                           "--allow-non-transactional to load it a record at a time, as the "
                           "plain script does");
    }
    return !names.empty();
}

// The table's columns, and which is its AUTO_INCREMENT one.
void ReadColumns(TSession& session, const std::string& where, TTableFacts& facts) {
    session.Query(
        "SELECT t.COLUMN_NAME, t.EXTRA LIKE '%auto_increment%' FROM information_schema.COLUMNS t" +
        where);
    const TSession::TResult columns = session.Result();
    while (MYSQL_ROW column = columns ? mysql_fetch_row(columns.get()) : nullptr) {
        facts.Columns.emplace_back(column[0], mysql_fetch_lengths(columns.get())[0]);
        if (std::string_view(column[1]) == "1") {
            facts.AutoIncrement = facts.Columns.back();
        }
    }
}

} // namespace

bool HasTable(TSession& session, std::string_view table) {
    session.Query("SELECT 1 FROM information_schema.TABLES t" + TableWhere(session, table).first);
    const TSession::TResult found = session.Result();
    return found && mysql_fetch_row(found.get()) != nullptr;
}

TTableFacts ReadTableFacts(TSession& session, std::string_view table, bool allowNonTransactional) {
    TTableFacts facts;
    const auto [where, inSessionDatabase] = TableWhere(session, table);
    facts.CanRollBack =
        CheckEngine(session, table, inSessionDatabase, where, allowNonTransactional);
    facts.HasTriggers =
        CheckTriggers(session, table,
                      TableWhere(session, table, "EVENT_OBJECT_SCHEMA", "EVENT_OBJECT_TABLE").first,
                      allowNonTransactional);
    ReadColumns(session, where, facts);
    return facts;
}
