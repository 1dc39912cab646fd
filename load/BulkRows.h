#pragma once

#include <mysql.h>

#include <cstddef>
#include <string>
#include <vector>

#include "quenlo/DQuenlo.h"

// The rows of a multi-row statement of the converter's, from their cells, as arrays of values,
// one a column, for the server's bulk execution of one prepared INSERT: the server then reads no
// value as SQL text. Each column is bound as one type
// for all its rows, which must give what the values as written give: quoted text as a string,
// whole numbers and TRUE/FALSE as integers, decimals as decimals. A statement that holds
// anything else (a number with an exponent, a column of text and numbers mixed) is left to go as
// text.
class TBulkRows {
public:
    // False when the statement must go as text.
    bool Take(const quenlo::TStatementRows& rows);
    // "INSERT INTO t (c1, c2) VALUES (?, ?)"
    const std::string& Insert() const { return FInsert; }
    std::size_t Rows() const { return FRows; }
    // The binding, valid until the next Take().
    std::vector<MYSQL_BIND>& Binds();
    // At least the bytes of the bulk execution's packet: its head, and for each value an
    // indicator byte and the value with a length of up to 9 bytes before it (an integer's 8
    // bytes are fewer than its digits and those 10).
    std::size_t PacketBytes() const { return FPacketBytes; }
    // Whether every row gives the column a whole number other than 0, so that an AUTO_INCREMENT
    // column numbers none of them itself.
    bool AllNumbered(std::size_t column) const;

private:
    enum class TKind { None, Text, Integer, Decimal };
    struct TColumn {
        TKind Kind = TKind::None;
        std::vector<std::size_t> Offsets; // in FBytes, per row
        std::vector<unsigned long> Lengths;
        std::vector<char> Flags; // STMT_INDICATOR_...
        std::vector<long long> Integers;
        std::vector<const char*> Values;
    };

    bool TakeCell(const quenlo::TValueCell& cell, TColumn& column);
    static bool Note(TColumn& column, TKind kind);

    std::string FInsert;
    std::string FBytes; // the values' bytes, their escapes undone
    std::vector<TColumn> FColumns;
    std::vector<MYSQL_BIND> FBinds;
    std::size_t FRows = 0;
    std::size_t FPacketBytes = 0;
};
