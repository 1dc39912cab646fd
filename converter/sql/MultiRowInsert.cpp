#include "sql/MultiRowInsert.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quenlo {

namespace {

constexpr std::string_view kColumnsOpen = " (";
constexpr std::string_view kSeparator = ", ";
constexpr std::string_view kValuesLine = ") VALUES\r\n";
constexpr std::string_view kRowEnd = "),\r\n";
constexpr std::string_view kStatementEnd = ");\r\n";
constexpr std::string_view kDefault = "DEFAULT";
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// A table of this many columns or more finds them by IndexedName.
constexpr std::size_t kIndexedColumns = 32;

} // namespace

std::string TMultiRowInsert::PlainInsert(std::string_view statement,
                                         std::span<const TTextSpan> names,
                                         std::span<const TTextSpan> values, std::string_view set) {
    // The head, "INSERT INTO <table> (", ends where the first name starts.
    std::string plain(statement.substr(0, names[0].Offset - kColumnsOpen.size()));
    plain += set;
    bool first = true;
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        const std::string_view value = statement.substr(values[i].Offset, values[i].Length);
        // A record sets one column at least; a DEFAULT is the same as the column left out.
        if (value == kDefault && (!first || i + 1 < names.size())) {
            continue;
        }
        if (!first) {
            plain += kSeparator;
        }
        first = false;
        plain += statement.substr(names[i].Offset, names[i].Length);
        plain += '=';
        plain += value;
    }
    return plain;
}

TMultiRowInsert::TMultiRowInsert(std::string_view table, std::size_t maxBytes, TNameCase nameCase,
                                 const std::optional<std::string>& join,
                                 TStatementEvent onStatement)
    : FHead("INSERT INTO " + std::string(table) + std::string(kColumnsOpen)), FMaxBytes(maxBytes),
      FNameCase(nameCase), FOnStatement(std::move(onStatement)) {
    if (join) {
        FJoin.emplace();
        FJoin->SetSeparator(*join);
        FJoinSeparator = *join;
    }
}

char* TMultiRowInsert::StartRecord(std::size_t most) {
    FInRecord = true;
    FInOrder = true;
    FRepeated = false;
    FClash = false;
    FRecordStart = FStatement.size();
    FColumnsBefore = FColumns.size();
    FCells.clear();
    FSpellings.clear();
    FRecordCellBytes = FCellBytes.size();
    char* out = FStatement.Room(1 + most);
    *out = '(';
    return out + 1;
}

// The value's cell, its bytes kept at the end of FCellBytes. The value is in a buffer with
// kCopyPadding spare bytes, as the export's lines are.
TMultiRowInsert::TCellBytes TMultiRowInsert::KeepCell(TValueKind kind, std::string_view value) {
    TCellBytes cell{TCellKind::Text, FCellBytes.size(), 0};
    if (kind == TValueKind::Quoted) {
        // A lone apostrophe has no body, as in the text.
        value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string_view();
    } else {
        cell.Kind = kind == TValueKind::Null ? TCellKind::Null : BareCellKind(value);
    }
    FCellBytes.Commit(CopyPadded(FCellBytes.Room(value.size()), value.data(), value.size()));
    cell.Length = value.size();
    return cell;
}

// The cell of the column that FCells[first] first sets, as the text's joined value reads when
// the record sets it more than once: the values that are not NULL, in the record's order,
// joined by the separator as quoted text, or the first value when all are NULL.
TMultiRowInsert::TCellBytes TMultiRowInsert::JoinedCell(std::size_t first) {
    const std::uint32_t column = FCells[first].Column;
    std::size_t length = 0;
    std::size_t sets = 0;
    std::size_t values = 0;
    std::size_t last = first; // the last value that is not NULL
    for (std::size_t i = first; i < FCells.size(); ++i) {
        if (FCells[i].Column != column) {
            continue;
        }
        ++sets;
        if (FCells[i].Value.Kind != TCellKind::Null) {
            length += FCells[i].Value.Length;
            ++values;
            last = i;
        }
    }
    if (sets == 1 || values == 0) {
        return FCells[first].Value;
    }
    if (values == 1) {
        return TCellBytes{TCellKind::Text, FCells[last].Value.Offset, length};
    }
    length += (values - 1) * FJoinSeparator.size();
    TByteBuffer& bytes = FCellBytes;
    const TCellBytes joined{TCellKind::Text, bytes.size(), length};
    char* out = bytes.Room(length);
    bool any = false;
    for (std::size_t i = first; i < FCells.size(); ++i) {
        const TCellBytes& value = FCells[i].Value;
        if (FCells[i].Column != column || value.Kind == TCellKind::Null) {
            continue;
        }
        if (any) {
            out = std::copy(FJoinSeparator.begin(), FJoinSeparator.end(), out);
        }
        any = true;
        out = std::copy_n(bytes.data() + value.Offset, value.Length, out);
    }
    bytes.Commit(out);
    return joined;
}

void TMultiRowInsert::AllowOnly(const std::vector<std::string>& columns) {
    FAllowed.emplace();
    for (const std::string& column : columns) {
        FAllowed->insert(FoldName(column, FNameCase));
    }
    FAllowedIndexed.reset();
    if (columns.size() >= kIndexedColumns) {
        FAllowedIndexed.emplace();
        for (const std::string& column : columns) {
            FAllowedIndexed->insert(IndexedName(column, FNameCase));
        }
    }
}

bool TMultiRowInsert::AddOtherValue(std::string_view column, const char* end, TValueKind kind) {
    const std::size_t offset = FStatement.size() + (FCells.empty() ? 1 : 2);
    FStatement.Commit(end);
    const std::size_t length = FStatement.size() - offset;
    std::string folded;
    std::uint32_t index = FindColumn(column, folded);
    if (index == FColumns.size()) {
        if (FAllowed && !FAllowed->contains(folded) &&
            !(FAllowedIndexed && FAllowedIndexed->contains(IndexedName(column, FNameCase)))) {
            return false;
        }
        FClash = FClash || (FColumnsBefore > 0 && ClashesWithStatement(column));
        AddColumn(column, std::move(folded));
    }
    FInOrder = FInOrder && index == FCells.size();
    TCell cell{index, offset, length, kind, kNoSpelling, 0, {}};
    if (FColumns[index].Name != column) {
        cell.Spelling = FSpellings.size();
        cell.SpellingLength = column.size();
        FSpellings += column;
    }
    FCells.push_back(cell);
    return true;
}

bool TMultiRowInsert::ClashesWithStatement(std::string_view column) const {
    const std::string key = IndexedName(column, FNameCase);
    for (std::size_t i = 0; i < FColumnsBefore; ++i) {
        if (IndexedName(FColumns[i].Name, FNameCase) == key) {
            return true;
        }
    }
    return false;
}

// The column's index in the statement, or the number of columns when it is new there, with its
// folded name in folded.
std::uint32_t TMultiRowInsert::FindColumn(std::string_view column, std::string& folded) {
    const std::size_t next = FCells.empty() ? 0 : FCells.back().Column + 1;
    if (next < FColumns.size() && FColumns[next].Name == column) {
        return static_cast<std::uint32_t>(next);
    }
    if (FColumns.size() <= kLinearColumns) {
        // A statement holds each column once, mostly spelt as the record spells it: a plain
        // comparison finds it without folding the name.
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            if (FColumns[i].Name == column) {
                return static_cast<std::uint32_t>(i);
            }
        }
        folded = FoldName(column, FNameCase);
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            if (FColumns[i].Folded == folded) {
                return static_cast<std::uint32_t>(i);
            }
        }
        return static_cast<std::uint32_t>(FColumns.size());
    }
    folded = FoldName(column, FNameCase);
    for (; FIndexed < FColumns.size(); ++FIndexed) {
        FColumnByFold.emplace(FColumns[FIndexed].Folded, static_cast<std::uint32_t>(FIndexed));
    }
    const auto found = FColumnByFold.find(folded);
    return found != FColumnByFold.end() ? found->second
                                        : static_cast<std::uint32_t>(FColumns.size());
}

void TMultiRowInsert::AddColumn(std::string_view column, std::string folded) {
    const auto index = static_cast<std::uint32_t>(FColumns.size());
    FColumns.push_back(
        TColumn{std::string(column), NeedsQuoting(column, FNameCase), std::move(folded)});
    FColumnBytes += (index == 0 ? 0 : kSeparator.size()) + NameLength(FColumns.back());
}

// Keeps the first columns of the statement only.
void TMultiRowInsert::KeepColumns(std::size_t columns) {
    FColumnBytes = NameBytes(columns);
    for (; FIndexed > columns; --FIndexed) {
        FColumnByFold.erase(FColumns[FIndexed - 1].Folded);
    }
    FColumns.resize(columns);
}

// The statement's columns are other ones from here on.
void TMultiRowInsert::ForgetColumnIndex() {
    if (FIndexed > 0) {
        FColumnByFold.clear();
        FIndexed = 0;
    }
}

// The length of the first columns' names, joined by ", ".
std::size_t TMultiRowInsert::NameBytes(std::size_t columns) const {
    std::size_t bytes = FColumnBytes;
    for (std::size_t i = columns; i < FColumns.size(); ++i) {
        bytes -= (i == 0 ? 0 : kSeparator.size()) + NameLength(FColumns[i]);
    }
    return bytes;
}

// The length of the record's row once its values are in column order.
std::size_t TMultiRowInsert::RowBytes() const {
    std::size_t bytes = 1 + kRowEnd.size() + kSeparator.size() * (FColumns.size() - 1) +
                        kDefault.size() * (FColumns.size() - FCells.size());
    for (const TCell& cell : FCells) {
        bytes += cell.Length;
    }
    return bytes;
}

// The length of the statement with the first columns and the rows before the record being read,
// with these many DEFAULTs still to add.
std::uint64_t TMultiRowInsert::StatementBytes(std::size_t columns, std::size_t missing) const {
    return FHead.size() + NameBytes(columns) + kValuesLine.size() + FRecordStart - FHeaderBytes +
           (kSeparator.size() + kDefault.size()) * std::uint64_t{missing};
}

void TMultiRowInsert::EndRecord() {
    if (FRepeated) {
        JoinValues();
    }
    FInRecord = false;
    ++FRecordsEnded;
    std::size_t rows = FRowStarts.size();
    std::size_t missing = FMissing + (FColumns.size() - FColumnsBefore) * rows;
    if (rows > 0 && (FClash || StatementBytes(FColumns.size(), missing) + RowBytes() > FMaxBytes)) {
        const std::size_t start = FRecordStart;
        HandOut(FColumnsBefore, rows);
        TakeRecordColumns(start);
        rows = 0;
        missing = 0;
    }
    if (FInOrder) {
        // The values are the first columns; DEFAULT for the rest.
        for (std::size_t i = FCells.size(); i < FColumns.size(); ++i) {
            FStatement += kSeparator;
            FStatement += kDefault;
        }
        FStatement += kRowEnd;
    } else {
        WriteRow();
    }
    if (rows == 0) {
        StartStatement();
    } else if (FColumns.size() > FColumnsBefore) {
        FWidths.push_back(TWidth{rows, FColumns.size()});
    }
    FMissing = missing;
    FRowStarts.push_back(FRecordStart);
    if (FKeepCells || (PlainWhenLarger && rows == 0)) {
        KeepRowSpans();
    }
    if (FKeepCells) {
        KeepRowCells();
    }
}

// Where each value of the row just written stands in it, in the statement's column order, as
// the row holds them: "(" and the values joined by ", ", DEFAULT where the record has none.
void TMultiRowInsert::KeepRowSpans() {
    FRowSpanStarts.push_back(FRowSpans.size());
    std::size_t at = 1;
    for (std::size_t column = 0; column < FColumns.size(); ++column) {
        const std::size_t cell =
            FInOrder ? (column < FCells.size() ? column : kNone) : FCellOf[column];
        const std::size_t length = cell == kNone ? kDefault.size() : FCells[cell].Length;
        FRowSpans.push_back(TTextSpan{at, length});
        at += length + kSeparator.size();
    }
}

// The record's cells in the statement's column order, DEFAULT for the columns it lacks.
void TMultiRowInsert::KeepRowCells() {
    const std::size_t first = FRowCells.size();
    FRowCellStarts.push_back(TRowCells{first, FRecordCellBytes});
    FRowCells.resize(first + FColumns.size());
    for (const TCell& cell : FCells) {
        FRowCells[first + cell.Column] = cell.Value;
    }
}

// Merges the values of each column that the record sets more than once into one, as the plain
// script's SET list gets them, where the column first appears.
void TMultiRowInsert::JoinValues() {
    FJoin->Clear();
    FCellOf.assign(FColumns.size(), kNone);
    std::vector<TCell> firsts;
    for (std::size_t i = 0; i < FCells.size(); ++i) {
        const TCell& cell = FCells[i];
        const std::size_t at = cell.Offset - FRecordStart;
        FJoin->Add(cell.Column, at, at, at + cell.Length, cell.Kind, false);
        if (FCellOf[cell.Column] == kNone) {
            FCellOf[cell.Column] = firsts.size();
            firsts.push_back(cell);
            if (FKeepCells) {
                firsts.back().Value = JoinedCell(i);
            }
        }
    }
    FScratch.clear();
    std::size_t next = 0;
    FJoin->Join(
        std::string_view(FStatement.data() + FRecordStart, FStatement.size() - FRecordStart),
        [this, &firsts, &next](std::string_view, std::string_view value) {
            firsts[next].Offset = FScratch.size();
            firsts[next++].Length = value.size();
            FScratch += value;
        });
    FStatement.shrink(FRecordStart);
    FInOrder = true;
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        FStatement += i == 0 ? "(" : kSeparator;
        const std::size_t offset = FStatement.size();
        FStatement += std::string_view(FScratch.data() + firsts[i].Offset, firsts[i].Length);
        firsts[i].Offset = offset;
        FInOrder = FInOrder && firsts[i].Column == i;
    }
    FCells = std::move(firsts);
}

// Rewrites the record's row with its values in column order and DEFAULT for those it lacks.
void TMultiRowInsert::WriteRow() {
    FScratch.clear();
    FCellOf.assign(FColumns.size(), kNone);
    for (std::size_t i = 0; i < FCells.size(); ++i) {
        TCell& cell = FCells[i];
        const std::size_t offset = FScratch.size();
        FScratch += std::string_view(FStatement.data() + cell.Offset, cell.Length);
        cell.Offset = offset;
        FCellOf[cell.Column] = i;
    }
    FStatement.shrink(FRecordStart);
    FStatement += "(";
    for (std::size_t column = 0; column < FColumns.size(); ++column) {
        if (column > 0) {
            FStatement += kSeparator;
        }
        const std::size_t cell = FCellOf[column];
        FStatement += cell == kNone ? kDefault
                                    : std::string_view(FScratch.data() + FCells[cell].Offset,
                                                       FCells[cell].Length);
    }
    FStatement += kRowEnd;
}

void TMultiRowInsert::WriteHeader(std::size_t columns) {
    FStatement += FHead;
    FNameSpans.clear();
    for (std::size_t i = 0; i < columns; ++i) {
        if (i > 0) {
            FStatement += kSeparator;
        }
        FNameSpans.push_back(TTextSpan{FStatement.size(), NameLength(FColumns[i])});
        if (FColumns[i].Quoted) {
            FStatement += "`";
            FStatement += FColumns[i].Name;
            FStatement += "`";
        } else {
            FStatement += FColumns[i].Name;
        }
    }
    FStatement += kValuesLine;
    FHeaderColumns = columns;
    FHeaderBytes = FStatement.size();
}

// Puts the header before the statement's first row, the only bytes in FStatement.
void TMultiRowInsert::StartStatement() {
    FScratch.clear();
    FScratch += std::string_view(FStatement.data(), FStatement.size());
    FStatement.clear();
    WriteHeader(FColumns.size());
    FStatement += std::string_view(FScratch.data(), FScratch.size());
    FRecordStart = FHeaderBytes;
    FWidths.assign(1, TWidth{0, FColumns.size()});
}

// Hands out the statement of the first rows with the first columns. What follows them, the
// record being read, is left alone in FStatement.
void TMultiRowInsert::HandOut(std::size_t columns, std::size_t rows) {
    const std::size_t end = rows < FRowStarts.size() ? FRowStarts[rows] : FRecordStart;
    FRecordBytes.clear();
    FRecordBytes += std::string_view(FStatement.data() + end, FStatement.size() - end);
    FStatement.shrink(end);
    if (FHeaderColumns != columns || FWidths.size() > 1) {
        Rewrite(columns, rows);
    } else {
        FHandedRows.assign(FRowStarts.begin(),
                           FRowStarts.begin() + static_cast<std::ptrdiff_t>(rows));
    }
    FStatement.shrink(FStatement.size() - kRowEnd.size());
    FStatement += kStatementEnd;
    FHandedValueSpans.clear();
    const bool lone = PlainWhenLarger && rows == 1;
    if (FKeepCells || lone) {
        HandSpans(columns, rows);
    }
    bool isPlain = false;
    if (lone && FStatement.size() > FMaxBytes) {
        std::string plain = PlainInsert(std::string_view(FStatement.data(), FStatement.size()),
                                        FNameSpans, FHandedValueSpans, "\r\n  SET ");
        plain += ";\r\n";
        if (plain.size() <= FMaxBytes) {
            FStatement.clear();
            FStatement += plain;
            FNameSpans.clear();
            FHandedValueSpans.clear();
            isPlain = true;
        }
    }
    FHandedColumns.clear();
    for (std::size_t i = 0; i < columns; ++i) {
        FHandedColumns.emplace_back(FColumns[i].Name);
    }
    FHandedCells.clear();
    if (FKeepCells && !isPlain) {
        HandCells(columns, rows);
    }
    FOnStatement(FStatement);
    FStatement.clear();
    FStatement += std::string_view(FRecordBytes.data(), FRecordBytes.size());
    ForgetRows();
    if (FKeepCells) {
        ForgetCells();
    }
}

// Where each value of the first rows stands in the statement handed out, with the first
// columns: the DEFAULTs for the columns that came after a row follow its values.
void TMultiRowInsert::HandSpans(std::size_t columns, std::size_t rows) {
    FHandedValueSpans.reserve(columns * rows);
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t first = FRowSpanStarts[row];
        const std::size_t width =
            (row + 1 < FRowSpanStarts.size() ? FRowSpanStarts[row + 1] : FRowSpans.size()) - first;
        const std::size_t start = FHandedRows[row];
        std::size_t next = start + 1;
        for (std::size_t column = 0; column < columns; ++column) {
            const TTextSpan span = column < width
                                       ? TTextSpan{start + FRowSpans[first + column].Offset,
                                                   FRowSpans[first + column].Length}
                                       : TTextSpan{next, kDefault.size()};
            FHandedValueSpans.push_back(span);
            next = span.Offset + span.Length + kSeparator.size();
        }
    }
}

// The cells of the first rows with the first columns, DEFAULT for the columns that came after a
// row.
void TMultiRowInsert::HandCells(std::size_t columns, std::size_t rows) {
    FHandedCells.reserve(columns * rows);
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t first = FRowCellStarts[row].First;
        const std::size_t width =
            (row + 1 < FRowCellStarts.size() ? FRowCellStarts[row + 1].First : FRowCells.size()) -
            first;
        for (std::size_t column = 0; column < columns; ++column) {
            TValueCell& handed = FHandedCells.emplace_back();
            if (column >= width) {
                continue;
            }
            const TCellBytes& cell = FRowCells[first + column];
            handed.Kind = cell.Kind;
            if (cell.Kind == TCellKind::Text || cell.Kind == TCellKind::Whole ||
                cell.Kind == TCellKind::Decimal || cell.Kind == TCellKind::Double) {
                handed.Bytes = std::string_view(FCellBytes.data() + cell.Offset, cell.Length);
            }
        }
    }
}

// Forgets the cells of the statement handed out; those of the record being read, after them in
// FCellBytes, move to its start.
void TMultiRowInsert::ForgetCells() {
    const std::size_t handed = FRecordCellBytes;
    FCellScratch.clear();
    FCellScratch += std::string_view(FCellBytes.data() + handed, FCellBytes.size() - handed);
    FCellBytes.swap(FCellScratch);
    for (TCell& cell : FCells) {
        cell.Value.Offset -= handed;
    }
    FRecordCellBytes = 0;
    FRowCells.clear();
    FRowCellStarts.clear();
}

// The record that was read from start on, now alone in FStatement, starts a statement with its
// own columns in its own order.
void TMultiRowInsert::TakeRecordColumns(std::size_t start) {
    std::vector<TColumn> columnsOfRecord;
    columnsOfRecord.reserve(FCells.size());
    FColumnBytes = 0;
    for (std::size_t i = 0; i < FCells.size(); ++i) {
        TCell& cell = FCells[i];
        cell.Offset -= start;
        columnsOfRecord.push_back(std::move(FColumns[cell.Column]));
        if (cell.Spelling != kNoSpelling) {
            columnsOfRecord.back().Name.assign(FSpellings, cell.Spelling, cell.SpellingLength);
            columnsOfRecord.back().Quoted = NeedsQuoting(columnsOfRecord.back().Name, FNameCase);
        }
        FColumnBytes += (i == 0 ? 0 : kSeparator.size()) + NameLength(columnsOfRecord.back());
        cell.Column = static_cast<std::uint32_t>(i);
    }
    FColumns = std::move(columnsOfRecord);
    ForgetColumnIndex();
    FInOrder = true;
    FColumnsBefore = 0;
}

// Writes the statement anew with the header of the first columns and the first rows, each with
// DEFAULT for the columns that came after it.
void TMultiRowInsert::Rewrite(std::size_t columns, std::size_t rows) {
    const std::size_t end = FStatement.size();
    FScratch.clear();
    FScratch += std::string_view(FStatement.data(), end);
    FStatement.clear();
    WriteHeader(columns);
    FHandedRows.clear();
    std::string defaults;
    for (std::size_t w = 0; w < FWidths.size() && FWidths[w].FirstRow < rows; ++w) {
        const std::size_t last =
            w + 1 < FWidths.size() ? std::min(FWidths[w + 1].FirstRow, rows) : rows;
        defaults.clear();
        for (std::size_t i = FWidths[w].Width; i < columns; ++i) {
            defaults += kSeparator;
            defaults += kDefault;
        }
        for (std::size_t row = FWidths[w].FirstRow; row < last; ++row) {
            const std::size_t start = FRowStarts[row];
            const std::size_t next = row + 1 < rows ? FRowStarts[row + 1] : end;
            FHandedRows.push_back(FStatement.size());
            FStatement += std::string_view(FScratch.data() + start, next - start - kRowEnd.size());
            FStatement += defaults;
            FStatement += kRowEnd;
        }
    }
}

void TMultiRowInsert::DropRecord() {
    if (!FInRecord) {
        return;
    }
    FInRecord = false;
    FStatement.shrink(FRecordStart);
    FCellBytes.shrink(FRecordCellBytes);
    KeepColumns(FColumnsBefore);
}

void TMultiRowInsert::KeepRecords(std::int64_t records) {
    DropRecord();
    if (records >= FRecordsEnded) {
        return;
    }
    const auto dropped = static_cast<std::uint64_t>(FRecordsEnded - records);
    if (dropped > FRowStarts.size()) {
        throw std::logic_error("records to drop were handed out already");
    }
    const std::size_t rows = FRowStarts.size() - dropped;
    FRecordsEnded = records;
    if (rows == 0) {
        Clear();
        return;
    }
    FRecordStart = FRowStarts[rows];
    FStatement.shrink(FRecordStart);
    FRowStarts.resize(rows);
    if (rows < FRowSpanStarts.size()) {
        FRowSpans.resize(FRowSpanStarts[rows]);
        FRowSpanStarts.resize(rows);
    }
    if (FKeepCells) {
        FRecordCellBytes = FRowCellStarts[rows].Bytes;
        FCellBytes.shrink(FRecordCellBytes);
        FRowCells.resize(FRowCellStarts[rows].First);
        FRowCellStarts.resize(rows);
    }
    while (FWidths.back().FirstRow >= rows) {
        FWidths.pop_back();
    }
    const std::size_t columns = FWidths.back().Width;
    KeepColumns(columns);
    FMissing = 0;
    for (std::size_t w = 0; w < FWidths.size(); ++w) {
        const std::size_t last = w + 1 < FWidths.size() ? FWidths[w + 1].FirstRow : rows;
        FMissing += (columns - FWidths[w].Width) * (last - FWidths[w].FirstRow);
    }
}

void TMultiRowInsert::Finish() {
    DropRecord();
    if (!FRowStarts.empty()) {
        FRecordStart = FStatement.size();
        FRecordCellBytes = FCellBytes.size();
        FCells.clear();
        HandOut(FColumns.size(), FRowStarts.size());
    }
    Clear();
}

void TMultiRowInsert::Clear() {
    FStatement.clear();
    FCellBytes.clear();
    FRecordCellBytes = 0;
    FRowCells.clear();
    FRowCellStarts.clear();
    FColumns.clear();
    ForgetColumnIndex();
    FColumnBytes = 0;
    ForgetRows();
}

// Forgets the statement's header and rows, which are no longer in FStatement.
void TMultiRowInsert::ForgetRows() {
    FRecordStart = 0;
    FHeaderColumns = 0;
    FHeaderBytes = 0;
    FRowStarts.clear();
    FWidths.clear();
    FMissing = 0;
    FRowSpans.clear();
    FRowSpanStarts.clear();
}

std::string_view TMultiRowInsert::Head(std::string_view statement,
                                       std::span<const std::size_t> rows) {
    if (rows.empty() || !statement.substr(0, rows[0]).ends_with(kValuesLine)) {
        return {};
    }
    return statement.substr(0, rows[0] - kValuesLine.size() + 1);
}

std::string_view TMultiRowInsert::SentStatement(std::string_view statement) {
    return statement.substr(0, statement.size() - kStatementEnd.size() + 1);
}

std::string TMultiRowInsert::RowsStatement(std::string_view statement,
                                           std::span<const std::size_t> rowStarts,
                                           std::size_t first, std::size_t last) {
    const std::size_t end = last < rowStarts.size() ? rowStarts[last] : statement.size();
    std::string rows(statement.substr(0, rowStarts[0]));
    // The last row's "),\r\n" or ");\r\n" ends at its ")".
    rows += statement.substr(rowStarts[first], end - rowStarts[first] - kRowEnd.size() + 1);
    return rows;
}

} // namespace quenlo
