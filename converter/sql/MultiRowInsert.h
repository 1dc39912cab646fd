#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/ByteBuffer.h"
#include "quenlo/Cells.h"
#include "sql/RepeatJoin.h"
#include "sql/SqlName.h"

namespace quenlo {

// Gathers records into multi-row statements, which a server loads many times faster than one
// INSERT a record:
//
//   INSERT INTO t (c1, c2, c3) VALUES
//   (v1, v2, v3),
//   (v1, DEFAULT, v3);
//
// A statement's columns are the union of its records' columns, in order of first appearance and
// compared as the server compares names; a record that lacks one of them gets DEFAULT there,
// which is what the server gives a column left out of INSERT ... SET. Names and values are
// written as in the plain script: a name that needs them in backticks, values as the caller
// hands them over, and the values of a column that a record sets more than once joined as there.
// A statement holds at most MaxBytes bytes, line ends
// included; a record that does not fit in that on its own goes alone. Memory stays at about one
// statement.
class TMultiRowInsert {
public:
    // Takes a complete statement out of the buffer, which it leaves empty (swapping buffers is
    // fine).
    using TStatementEvent = std::function<void(TByteBuffer& statement)>;

    // table as the script names it; nameCase says which column names are the same; join, when
    // set, is the separator for the values of a column that a record sets more than once.
    TMultiRowInsert(std::string_view table, std::size_t maxBytes, TNameCase nameCase,
                    const std::optional<std::string>& join, TStatementEvent onStatement);

    // Where the next value of the record goes, with room for at least most bytes (and
    // TByteBuffer::kSlack more); the first value starts a record.
    char* ValueRoom(std::size_t most) {
        if (!FInRecord) {
            return StartRecord(most);
        }
        char* out = FStatement.Room(2 + most);
        out[0] = ',';
        out[1] = ' ';
        return out + 2;
    }
    // The value written from ValueRoom() up to end is column's, as the export names it. False
    // when AllowOnly() leaves the column out: the record is then to be dropped.
    bool AddValue(std::string_view column, const char* end, TValueKind kind) {
        // Records of one export mostly give the statement's columns in its order.
        const std::size_t next = FCells.size();
        if (FInOrder && next < FColumns.size() && FColumns[next].Name == column) {
            const std::size_t offset = FStatement.size() + (next == 0 ? 1 : 2);
            FStatement.Commit(end);
            FCells.push_back(TCell{static_cast<std::uint32_t>(next),
                                   offset,
                                   FStatement.size() - offset,
                                   kind,
                                   kNoSpelling,
                                   0,
                                   {}});
            return true;
        }
        return AddOtherValue(column, end, kind);
    }
    // The same, for a statement that is handed out with its cells (KeepCells): value is the
    // value as the export wrote it, a quoted one from its opening apostrophe, in a buffer with
    // kCopyPadding spare bytes as the export's lines are.
    bool AddValue(std::string_view column, const char* end, TValueKind kind,
                  std::string_view value) {
        const TCellBytes cell = KeepCell(kind, value);
        if (!AddValue(column, end, kind)) {
            return false;
        }
        FCells.back().Value = cell;
        return true;
    }
    // Takes only the columns named here, compared as the server compares names, such as those
    // of the table a load goes to.
    void AllowOnly(const std::vector<std::string>& columns);
    // Says, after the record's first value, that the record sets a column more than once: only
    // with join, which merges the column's values when the record ends.
    void RepeatColumn() { FRepeated = true; }
    // Ends the record. The statement gathered so far is handed out first when the record no
    // longer fits in it.
    void EndRecord();
    // Drops the record not yet ended.
    void DropRecord();
    // Keeps the first records ended, drops the rest; those must all be in the statement not yet
    // handed out.
    void KeepRecords(std::int64_t records);
    // Hands out the statement gathered so far.
    void Finish();
    // Writes a record that is larger alone in a statement of its own than MaxBytes in the plain
    // script's form instead when that fits, which is shorter and the plain script's statement
    // for it: "INSERT INTO t\r\n  SET c1=v1, c3=v3;\r\n".
    bool PlainWhenLarger = false;
    // A row of a statement this class made alone in the plain script's form, from where the
    // statement's column names and the row's values stand in it, with set between the table and
    // the columns (such as "\r\n  SET "), without its ";\r\n" and its DEFAULTs left out: no
    // longer than the plain script's statement for the record.
    static std::string PlainInsert(std::string_view statement, std::span<const TTextSpan> names,
                                   std::span<const TTextSpan> values, std::string_view set);

    // Keeps each value's cell beside the statement's text, for HandedCells(); the values are
    // then to come through the AddValue that takes them as written. Before the first record.
    void KeepCells() { FKeepCells = true; }

    // While a statement is handed out: where each of its rows starts in it, and its columns as
    // the export names them.
    const std::vector<std::size_t>& HandedRowStarts() const { return FHandedRows; }
    const std::vector<std::string_view>& HandedColumns() const { return FHandedColumns; }
    // The statement handed out up to its values, "INSERT INTO t (c1, c2)", or "" when it is in
    // the plain script's form.
    static std::string_view Head(std::string_view statement, std::span<const std::size_t> rows);
    // With KeepCells, the values of the statement handed out, HandedColumns().size() a row, as
    // the server reads them from its text; DEFAULT where a row's record lacks the column.
    const std::vector<TValueCell>& HandedCells() const { return FHandedCells; }
    // Where the statement handed out names each of its columns, and, with KeepCells, where each
    // of its values stands, laid out as HandedCells(); empty in the plain script's form.
    const std::vector<TTextSpan>& HandedNameSpans() const { return FNameSpans; }
    const std::vector<TTextSpan>& HandedValueSpans() const { return FHandedValueSpans; }
    // The statement as a server takes it, without the ";\r\n" that ends it in the script.
    static std::string_view SentStatement(std::string_view statement);
    // The statement of its rows from first to before last alone, as a server takes it.
    static std::string RowsStatement(std::string_view statement,
                                     std::span<const std::size_t> rowStarts, std::size_t first,
                                     std::size_t last);

private:
    struct TColumn {
        std::string Name;   // as the export names it
        bool Quoted;        // the script puts it in backticks
        std::string Folded; // FoldName(Name)
    };
    // A column that the record adds, whose IndexedName is that of another column of the
    // statement: the record must start a statement of its own.
    bool ClashesWithStatement(std::string_view column) const;
    struct THash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    using TIndex = std::unordered_map<std::string, std::uint32_t, THash, std::equal_to<>>;
    // A value as the server reads it, its bytes in FCellBytes: a text's with the escapes undone,
    // another value's as written (also TRUE, FALSE and NULL, which a joined value may take).
    struct TCellBytes {
        TCellKind Kind = TCellKind::Default;
        std::size_t Offset = 0;
        std::size_t Length = 0;
    };
    struct TCell {
        std::uint32_t Column;
        std::size_t Offset; // in FStatement
        std::size_t Length;
        TValueKind Kind;
        // The record's spelling of the column in FSpellings, when the statement spells it
        // otherwise; a statement that the record starts takes it.
        std::size_t Spelling;
        std::size_t SpellingLength;
        TCellBytes Value; // with KeepCells
    };
    // Where a row's cells start in FRowCells, and its bytes in FCellBytes.
    struct TRowCells {
        std::size_t First;
        std::size_t Bytes;
    };
    // The rows from FirstRow on have Width columns, until the next width; the columns added
    // after them are DEFAULT there.
    struct TWidth {
        std::size_t FirstRow;
        std::size_t Width;
    };

    static constexpr std::size_t kNoSpelling = static_cast<std::size_t>(-1);

    char* StartRecord(std::size_t most);
    TCellBytes KeepCell(TValueKind kind, std::string_view value);
    TCellBytes JoinedCell(std::size_t first);
    void KeepRowCells();
    void KeepRowSpans();
    void HandSpans(std::size_t columns, std::size_t rows);
    void HandCells(std::size_t columns, std::size_t rows);
    void ForgetCells();
    bool AddOtherValue(std::string_view column, const char* end, TValueKind kind);
    void JoinValues();
    static std::size_t NameLength(const TColumn& column) {
        return column.Name.size() + (column.Quoted ? 2 : 0);
    }
    std::uint32_t FindColumn(std::string_view column, std::string& folded);
    void AddColumn(std::string_view column, std::string folded);
    void KeepColumns(std::size_t columns);
    void ForgetColumnIndex();
    std::size_t NameBytes(std::size_t columns) const;
    std::size_t RowBytes() const;
    std::uint64_t StatementBytes(std::size_t columns, std::size_t missing) const;
    void WriteHeader(std::size_t columns);
    void WriteRow();
    void StartStatement();
    void HandOut(std::size_t columns, std::size_t rows);
    void TakeRecordColumns(std::size_t start);
    void Rewrite(std::size_t columns, std::size_t rows);
    void Clear();
    void ForgetRows();

    std::string FHead; // "INSERT INTO <table> ("
    std::size_t FMaxBytes;
    TNameCase FNameCase;
    std::optional<TRepeatJoin> FJoin;
    TStatementEvent FOnStatement;

    // The statement being gathered: its header, as written when it got its first row, its rows,
    // each "(...),\r\n", and the record being read.
    TByteBuffer FStatement;
    std::vector<TColumn> FColumns;
    // The first FIndexed columns by folded name, made once a statement has more than
    // kLinearColumns, so that a record of many columns finds each without a pass over all.
    static constexpr std::size_t kLinearColumns = 64;
    TIndex FColumnByFold;
    std::size_t FIndexed = 0;
    std::size_t FColumnBytes = 0;   // their names, joined by ", "
    std::size_t FHeaderColumns = 0; // the columns the header names
    std::size_t FHeaderBytes = 0;
    std::vector<std::size_t> FRowStarts;
    std::vector<TWidth> FWidths;
    std::size_t FMissing = 0; // DEFAULTs still to add for columns that came after a row

    bool FInRecord = false;
    bool FInOrder = false;          // the record's values so far are the columns from the first
    bool FRepeated = false;         // the record sets a column more than once
    bool FClash = false;            // the record adds a column that ClashesWithStatement
    std::size_t FRecordStart = 0;   // in FStatement
    std::size_t FColumnsBefore = 0; // columns of the statement before this record
    std::vector<TCell> FCells;      // the record's values, in its own order
    std::string FSpellings;
    std::vector<std::size_t> FCellOf; // per column, its cell in the record, or none
    TByteBuffer FScratch;             // bytes on their way to another place in FStatement
    TByteBuffer FRecordBytes;         // the record being read, while a statement is handed out
    std::int64_t FRecordsEnded = 0;   // over all statements
    std::vector<std::size_t> FHandedRows;
    // Where the header names each column, and where each value of the rows stands in its row
    // from the row's "(" on, each row as wide as the statement was when it was written: all
    // rows' with KeepCells, else the first row's, all a lone row in the plain form needs.
    std::vector<TTextSpan> FNameSpans;
    std::vector<TTextSpan> FRowSpans;
    std::vector<std::size_t> FRowSpanStarts;
    std::vector<TTextSpan> FHandedValueSpans;
    std::vector<std::string_view> FHandedColumns;

    // With KeepCells: the bytes of the statement's cells and of the record's, the rows' cells in
    // the statement's column order (each as wide as the statement was when it was written), and
    // those of the statement handed out.
    bool FKeepCells = false;
    std::string FJoinSeparator; // as the export's text holds it
    TByteBuffer FCellBytes;
    TByteBuffer FCellScratch;
    std::size_t FRecordCellBytes = 0; // where the record's bytes start in FCellBytes
    std::vector<TCellBytes> FRowCells;
    std::vector<TRowCells> FRowCellStarts;
    std::vector<TValueCell> FHandedCells;
    std::optional<std::unordered_set<std::string>> FAllowed; // folded names
    // IndexedName of the allowed names, when the table has enough columns for the server to
    // find them by it.
    std::optional<std::unordered_set<std::string>> FAllowedIndexed;
};

} // namespace quenlo
