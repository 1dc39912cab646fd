#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Session.h"

// What the server says of the table a load goes into, as far as the user may see it: read from
// information_schema, with the table named as the converter's name rules split it.
struct TTableFacts {
    bool CanRollBack = false;
    bool HasTriggers = false; // on INSERT
    std::vector<std::string> Columns;
    std::string AutoIncrement; // the AUTO_INCREMENT column, or empty
};

// Whether the table ("db.table", or one of the session's database) is there.
bool HasTable(TSession& session, std::string_view table);
// The table's facts. Refuses a table that is not there, and one that cannot roll back or has
// triggers on INSERT unless allowNonTransactional.
TTableFacts ReadTableFacts(TSession& session, std::string_view table, bool allowNonTransactional);
