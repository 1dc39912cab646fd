// libFuzzer target over the converter's whole path: input bytes in a file, TDQuenlo::Convert,
// script bytes in memory. Beyond "no crash, no sanitizer report" it checks what must hold for
// every input:
//   - a refused input (EQuenloError) writes nothing;
//   - an accepted input gives exactly two lines per record that has fields (plus the USE line),
//     every line ending in CR LF;
//   - read as the server reads it, each SET line holds every field of its record in order, no
//     apostrophe outside the quoted values but the ones that open and close them, no backslash
//     outside them, no escape inside them other than \' and \\, and each quoted value decodes to
//     exactly the bytes between the field's first apostrophe and its last byte;
//   - a column name reaches the server as it stands, in backticks where the lexer would read it
//     as a number or, in CP1251, where it holds a sign or punctuation byte that no bare name may
//     hold (by the model's own rules), and nowhere else but before a reserved word;
//   - no record in the script sets a column twice (names compared as the server compares them,
//     in UTF-8 or in CP1251 as the input chooses), and every record that does is refused, as is
//     every record with a column name holding the byte that CP1251 has no character for, or in
//     UTF-8 a character beyond U+FFFF;
//   - with refused records skipped (OnReject), each is handed over with exactly its own bytes and
//     the script holds all the other records, the first skipped being where a plain run stops;
//   - with the values of a repeated column joined (JoinRepeated), the record is accepted and the
//     column set once, where it is first set, to its values' text between the separators (NULLs
//     left out);
//   - the multi-row script (ExtendedInsert) holds the plain script's records in order, row by
//     row with the same values and DEFAULT for the columns a record leaves out, and no statement
//     of more than one row is longer than its limit;
//   - the statements handed to a caller (OnStatement) are exactly the multi-row script's
//     INSERTs, with each row's columns and first line, after the script's CREATE TABLE
//     (OnCreateTable) when the table is created, and each row's cells are its values as the
//     server reads them from the row's text;
//   - the script that creates its table (CreateTable) is the plain script with a CREATE TABLE
//     before its rows, whose columns are those the records set, in order of first appearance;
//   - converted on threads of their own in chunks of a few bytes, the plain script's records,
//     refused or skipped, give exactly what a single thread gives: the script, every report, the
//     refusal, every skipped record with its reason and bytes, and the result.
// The input's first byte chooses which of these runs are made (and the separator and the
// statement limit); the rest of it is the export.
// Records are found here by a model of the input format written apart from the converter.
#include <malloc.h>
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ServerReading.h"
#include "quenlo/DQuenlo.h"
#include "sql/SqlName.h"

using namespace quenlo;

namespace {

[[noreturn]] void Violation(const char* what, std::string_view detail) {
    std::fprintf(stderr, "property violated: %s\n  %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

// A record of the input as the format defines it: lines split at CR LF, a lone CR or a lone LF; a
// NUL ends the text; each line loses everything through its first blank and its trailing bytes
// 0-32; a record ends at a line that is then empty or "*****". Begin and End delimit the record's
// own lines in the input, their breaks included.
struct TModelRecord {
    std::vector<std::string_view> Fields;
    std::int64_t FirstLine = 0;
    std::size_t Begin = 0;
    std::size_t End = 0;
};

// The input as the format reads it: its records, and its number of lines.
struct TModel {
    std::vector<TModelRecord> Records;
    std::int64_t Lines = 0;
};

TModel Model(std::string_view text) {
    if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    std::vector<TModelRecord> records;
    TModelRecord record;
    // A UTF-8 byte order mark at the very start is no part of the first line.
    std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::int64_t number = 0;
    while (start < text.size()) {
        ++number;
        std::size_t end = text.find_first_of("\r\n", start);
        std::size_t next = end;
        if (end == std::string_view::npos) {
            end = next = text.size();
        } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            next = end + 2;
        } else {
            next = end + 1;
        }
        std::string_view field = text.substr(start, end - start);
        if (std::size_t blank = field.find(' '); blank != std::string_view::npos) {
            field.remove_prefix(blank + 1);
        }
        while (!field.empty() && static_cast<unsigned char>(field.back()) <= ' ') {
            field.remove_suffix(1);
        }
        if (field.empty() || field == "*****") {
            if (!record.Fields.empty()) {
                record.End = start;
                records.push_back(std::move(record));
                record = {};
            }
        } else {
            if (record.Fields.empty()) {
                record.FirstLine = number;
                record.Begin = start;
            }
            record.Fields.push_back(field);
        }
        start = next;
    }
    if (!record.Fields.empty()) {
        record.End = text.size();
        records.push_back(std::move(record));
    }
    return {std::move(records), number};
}

// A field as the server must read it: the quoted value, if any, runs from the first apostrophe to
// the last byte; its bytes are returned between two apostrophes.
std::string ModelField(std::string_view field) {
    std::size_t quote = field.find('\'');
    if (quote == std::string_view::npos) {
        return std::string(field);
    }
    if (field.back() != '\'') {
        Violation("accepted a field whose quoted value does not close the line", field);
    }
    std::string decoded(field.substr(0, quote + 1));
    if (quote + 1 < field.size()) {
        decoded += field.substr(quote + 1, field.size() - quote - 2);
    }
    decoded += '\'';
    return decoded;
}

// The column of a field: after blanks and tabs, a name in backticks or a run up to a blank, tab
// or "=".
std::string_view ModelColumn(std::string_view field) {
    std::size_t start = field.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    std::size_t end =
        field[start] == '`' ? field.find('`', start + 1) + 1 : field.find_first_of(" \t=", start);
    if (end == 0 || end == std::string_view::npos) {
        end = field.size();
    }
    return field.substr(start, end - start);
}

// A name the lexer reads as a number: digits then an exponent, or 0x / 0b and only such digits.
bool ModelNumberLike(std::string_view name) {
    auto digits = [](std::string_view text, std::string_view allowed) {
        return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
    };
    if (name.starts_with("0x")) {
        return digits(name.substr(2), "0123456789abcdefABCDEF");
    }
    if (name.starts_with("0b")) {
        return digits(name.substr(2), "01");
    }
    std::size_t end = name.find_first_not_of("0123456789");
    return end != 0 && end != std::string_view::npos && end + 1 < name.size() &&
           (name[end] == 'e' || name[end] == 'E') && name[end + 1] >= '0' && name[end + 1] <= '9';
}

// The character set of the script: "" (UTF-8) or "cp1251".
std::string_view gCharset;
// The separator the values of a repeated column are joined with, when they are.
std::optional<std::string> gJoin;

// CP1251's signs and punctuation (0x80-0xBF less its letters), which the server's lexer does not
// take in a bare name, and 0x98, which is no character in CP1251 at all.
constexpr std::string_view kCp1251Signs = "\x82\x84\x85\x86\x87\x88\x89\x8B\x91\x92\x93\x94\x95\x96"
                                          "\x97\x98\x99\x9B\xA0\xA4\xA6\xA7\xA9\xAB\xAC\xAD\xAE"
                                          "\xB0\xB1\xB5\xB6\xB7\xB9\xBB";
constexpr char kCp1251Hole = '\x98';

bool ModelNeedsBackticks(std::string_view column) {
    return !gCharset.empty() && column.find_first_of(kCp1251Signs) != std::string_view::npos;
}

// A UTF-8 character beyond U+FFFF, which no name on the server can hold.
bool ModelBeyondBmp(std::string_view column) {
    for (std::size_t i = 0; i + 3 < column.size(); ++i) {
        const auto lead = static_cast<unsigned char>(column[i]);
        const auto second = static_cast<unsigned char>(column[i + 1]);
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        if (lead >= 0xF0 && lead <= 0xF4 && second >= low && second <= high &&
            (static_cast<unsigned char>(column[i + 2]) & 0xC0) == 0x80 &&
            (static_cast<unsigned char>(column[i + 3]) & 0xC0) == 0x80) {
            return true;
        }
    }
    return false;
}

// The record sets one column twice, or a column the server cannot read.
bool ModelRefuses(const TModelRecord& record) {
    const TNameCase nameCase = NameCaseOf(gCharset);
    for (std::size_t i = 0; i < record.Fields.size(); ++i) {
        const std::string_view column = ModelColumn(record.Fields[i]);
        if (gCharset.empty() ? ModelBeyondBmp(column)
                             : column.find(kCp1251Hole) != std::string_view::npos) {
            return true;
        }
        for (std::size_t j = 0; j < i && !gJoin; ++j) {
            if (SameColumnName(column, ModelColumn(record.Fields[j]), nameCase)) {
                return true;
            }
        }
    }
    return false;
}

// A field's value as the export writes it: after the column, blanks, "=" and blanks.
std::size_t ModelValueAt(std::string_view field) {
    const std::string_view column = ModelColumn(field);
    std::size_t at = static_cast<std::size_t>(column.data() - field.data()) + column.size();
    at = field.find('=', at);
    return at == std::string_view::npos
               ? field.size()
               : std::min(field.find_first_not_of(" \t", at + 1), field.size());
}

bool ModelNull(std::string_view value) {
    return value.size() == 4 && (value[0] | 0x20) == 'n' && (value[1] | 0x20) == 'u' &&
           (value[2] | 0x20) == 'l' && (value[3] | 0x20) == 'l';
}

// Field f of the record as the server must read it. Joined, the first field of a repeated column
// carries the text of all its values that are not NULL, in order, between separators, and the
// others are gone (nullopt).
std::optional<std::string> ModelAssignment(const TModelRecord& record, std::size_t f) {
    const std::string_view field = record.Fields[f];
    if (!gJoin) {
        return ModelField(field);
    }
    const TNameCase nameCase = NameCaseOf(gCharset);
    const std::string_view column = ModelColumn(field);
    std::vector<std::string_view> same;
    for (std::size_t j = 0; j < record.Fields.size(); ++j) {
        if (SameColumnName(column, ModelColumn(record.Fields[j]), nameCase)) {
            if (j < f) {
                return std::nullopt;
            }
            same.push_back(record.Fields[j]);
        }
    }
    if (same.size() == 1) {
        return ModelField(field);
    }
    std::string joined;
    bool allNull = true;
    for (std::string_view part : same) {
        const std::string_view value = part.substr(ModelValueAt(part));
        if (ModelNull(value)) {
            continue;
        }
        joined += allNull ? "" : *gJoin;
        allNull = false;
        const std::string decoded = ModelField(value);
        joined += value.starts_with('\'') ? decoded.substr(1, decoded.size() - 2) : decoded;
    }
    if (allNull) {
        return ModelField(field);
    }
    return std::string(field.substr(0, ModelValueAt(field))) + "'" + joined + "'";
}

// Reads a SET list the way MySQL's lexer reads strings and gives it back with every quoted value
// decoded (still between apostrophes).
std::string ServerReading(std::string_view list, std::string_view line) {
    std::string decoded;
    bool inString = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        if (!inString) {
            if (c == '\\') {
                Violation("a backslash outside the quoted values", line);
            }
            if (c == '\'') {
                inString = true;
            }
            decoded += c;
            continue;
        }
        if (c == '\\') {
            if (i + 1 == list.size() || (list[i + 1] != '\'' && list[i + 1] != '\\')) {
                Violation("an escape other than \\' or \\\\ inside a quoted value", line);
            }
            decoded += list[++i];
        } else if (c == '\'') {
            if (i + 1 < list.size() && list[i + 1] == '\'') {
                Violation("an unescaped apostrophe inside a quoted value", line);
            }
            inString = false;
            decoded += c;
        } else {
            decoded += c;
        }
    }
    if (inString) {
        Violation("a quoted value left open", line);
    }
    return decoded;
}

// A handed statement's cells, a row after another in its columns' order, are its rows' values as
// the server reads them.
void CheckCells(const TStatementRows& rows) {
    const std::size_t width = rows.Columns.size();
    if (rows.Cells.size() != width * rows.RowStarts.size()) {
        Violation("a statement's cells are not one a column in each row", rows.Text);
    }
    for (std::size_t row = 0; row < rows.RowStarts.size(); ++row) {
        const std::size_t end =
            row + 1 < rows.RowStarts.size() ? rows.RowStarts[row + 1] : rows.Text.size();
        // Without the "," or ";" and the CR LF after the row's ")".
        const std::string_view text =
            rows.Text.substr(rows.RowStarts[row], end - rows.RowStarts[row] - 3);
        const auto values = server_reading::RowValues(text);
        if (!values || values->size() != width) {
            Violation("a handed row that the server reads otherwise", text);
        }
        for (std::size_t column = 0; column < width; ++column) {
            const TValueCell& cell = rows.Cells[row * width + column];
            if (cell.Kind != (*values)[column].first || cell.Bytes != (*values)[column].second) {
                Violation("a cell that is not the value the server reads from the row", text);
            }
        }
    }
}

// The script must hold exactly these records, in this order.
void CheckScript(const std::vector<const TModelRecord*>& records, std::string_view script,
                 std::string_view database) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t lf = script.find('\n', start);
        if (lf == std::string_view::npos || lf == start || script[lf - 1] != '\r') {
            Violation("a script line not ending in CR LF", script.substr(start));
        }
        std::string_view line = script.substr(start, lf - 1 - start);
        if (line.find_first_of("\r\n") != std::string_view::npos) {
            Violation("a CR or LF inside a script line", line);
        }
        lines.push_back(line);
        start = lf + 1;
    }
    std::size_t first = 0;
    if (!gCharset.empty()) {
        if (lines.empty() || lines[0] != "SET NAMES " + std::string(gCharset) + ";") {
            Violation("no SET NAMES line first", script.substr(0, 200));
        }
        first = 1;
    }
    if (!database.empty()) {
        if (lines.size() <= first || lines[first] != "USE " + std::string(database) + ";") {
            Violation("no USE line first", script.substr(0, 200));
        }
        ++first;
    }
    if (lines.size() - first != 2 * records.size()) {
        Violation("not two script lines per record", script.substr(0, 200));
    }
    for (std::size_t r = 0; r < records.size(); ++r) {
        std::string_view insert = lines[first + 2 * r];
        std::string_view set = lines[first + 2 * r + 1];
        if (insert != "INSERT INTO t") {
            Violation("not an INSERT INTO line", insert);
        }
        if (!set.starts_with("  SET ") || !set.ends_with(";")) {
            Violation("not a SET line", set);
        }
        if (ModelRefuses(*records[r])) {
            Violation("a record that sets a column twice or names a column the server cannot "
                      "read reached the script",
                      set);
        }
        const std::string reading = ServerReading(set.substr(6, set.size() - 7), set);
        std::string expected;
        for (std::size_t f = 0; f < records[r]->Fields.size(); ++f) {
            std::optional<std::string> assignment = ModelAssignment(*records[r], f);
            if (!assignment) {
                continue;
            }
            expected += expected.empty() ? "" : ", ";
            std::string field = std::move(*assignment);
            // The converter may put the column in backticks: where the script has one instead of
            // the name's first byte.
            const std::string_view column = ModelColumn(field);
            const std::size_t at =
                expected.size() + static_cast<std::size_t>(column.data() - field.data());
            const bool quoted =
                !column.starts_with('`') && at < reading.size() && reading[at] == '`';
            if (quoted) {
                if (!IsReservedWord(column) && !ModelNumberLike(column) &&
                    !column.starts_with('_') && !ModelNeedsBackticks(column)) {
                    Violation("a column in backticks that needs none", set);
                }
                field.insert(at - expected.size() + column.size(), "`");
                field.insert(at - expected.size(), "`");
            } else if (ModelNumberLike(column)) {
                Violation("a column the server reads as a number is not in backticks", set);
            } else if (!column.starts_with('`') && ModelNeedsBackticks(column)) {
                Violation("a column with a byte no bare name may hold is not in backticks", set);
            }
            expected += field;
        }
        if (reading != expected) {
            Violation("the SET line does not read back as the record's fields", set);
        }
    }
}

std::string InputPath() {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/quenlo-fuzz-" +
           std::to_string(getpid()) + ".txt";
}

struct TRun {
    bool Refused = false;
    std::int64_t RefusedLine = 0;
    std::vector<TRejectedRecord> Rejected; // Text copied into RejectedTexts
    std::vector<std::string> RejectedTexts;
    std::vector<std::string> RejectedReasons;
    std::string Script;
    // With OnStatement: the statements' texts, one after the other, the same as the multi-row
    // script writes them, and each row's record.
    std::string Statements;
    std::string AsScript;
    std::vector<std::int64_t> FirstLines;
    std::vector<std::int64_t> RecordNumbers;
    // With OnStatement and CreateTable: the statement given to OnCreateTable, if it was called.
    std::optional<std::string> Created;
    // What the caller is told: every report, the refusal's message and what the run did.
    std::vector<std::pair<std::int64_t, std::int64_t>> Reports;
    std::string RefusedMessage;
    std::vector<std::int64_t> Result;
};

// The forms of output a run makes besides the plain script.
struct TForm {
    bool Skip = false;
    bool ExtendedInsert = false;
    bool OnStatement = false;
    bool CreateTable = false;
    std::size_t MaxStatement = TConvertSettings::kDefaultMaxStatement;
    // Threads that convert records beside the run's own, in chunks of Chunk bytes.
    unsigned Threads = 0;
    std::size_t Chunk = 0;
};

// Script lines split at CR LF, which ends every line.
std::vector<std::string_view> ScriptLines(std::string_view script) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < script.size()) {
        const std::size_t lf = script.find('\n', start);
        if (lf == std::string_view::npos || lf == start || script[lf - 1] != '\r') {
            Violation("a script line not ending in CR LF", script.substr(start));
        }
        lines.push_back(script.substr(start, lf - 1 - start));
        start = lf + 1;
    }
    return lines;
}

// The items of a list separated by ", " outside quoted values and backticks.
std::vector<std::string_view> ListItems(std::string_view list) {
    std::vector<std::string_view> items;
    bool quoted = false;
    bool named = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (quoted) {
            if (c == '\\') {
                ++i;
            } else if (c == '\'') {
                quoted = false;
            }
        } else if (named) {
            named = c != '`';
        } else if (c == '\'') {
            quoted = true;
        } else if (c == '`') {
            named = true;
        } else if (c == ',' && i + 1 < list.size() && list[i + 1] == ' ') {
            items.push_back(list.substr(start, i - start));
            start = i + 2;
            ++i;
        }
    }
    items.push_back(list.substr(start));
    return items;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// A column and its value as a script writes them.
struct TAssigned {
    std::string_view Column;
    std::string_view Value;
};

// The records of a plain script, each as its assignments; header lines are skipped.
std::vector<std::vector<TAssigned>> PlainRecords(std::string_view script) {
    std::vector<std::vector<TAssigned>> records;
    for (std::string_view line : ScriptLines(script)) {
        if (!line.starts_with("  SET ")) {
            continue;
        }
        std::vector<TAssigned> record;
        for (std::string_view item : ListItems(line.substr(6, line.size() - 7))) {
            std::size_t equals = 0;
            if (item.starts_with('`')) {
                equals = item.find('`', 1);
                while (equals != std::string_view::npos && equals + 1 < item.size() &&
                       item[equals + 1] == '`') {
                    equals = item.find('`', equals + 2);
                }
            }
            equals = item.find('=', equals == std::string_view::npos ? 0 : equals);
            if (equals == std::string_view::npos) {
                Violation("an assignment without =", line);
            }
            record.push_back({Trimmed(item.substr(0, equals)), Trimmed(item.substr(equals + 1))});
        }
        records.push_back(std::move(record));
    }
    return records;
}

// Where a handed statement says its names and values stand, they are the names of its header and
// the values of its rows, as the model takes the text apart.
void CheckSpans(const TStatementRows& rows, const std::vector<std::string_view>& names) {
    const std::size_t width = names.size();
    if (rows.NameSpans.size() != width || rows.ValueSpans.size() != width * rows.RowStarts.size()) {
        Violation("a statement's spans are not one a name and a value", rows.Text);
    }
    const auto spelt = [&rows](TTextSpan span) {
        return span.Offset + span.Length <= rows.Text.size()
                   ? rows.Text.substr(span.Offset, span.Length)
                   : std::string_view("(beyond the text)");
    };
    for (std::size_t c = 0; c < width; ++c) {
        if (spelt(rows.NameSpans[c]) != names[c]) {
            Violation("a name span that is not the header's name", rows.Text);
        }
    }
    for (std::size_t row = 0; row < rows.RowStarts.size(); ++row) {
        const std::size_t end =
            row + 1 < rows.RowStarts.size() ? rows.RowStarts[row + 1] : rows.Text.size();
        // Inside the row's "(" and its ")," or ");" with the CR LF.
        const std::vector<std::string_view> values =
            ListItems(rows.Text.substr(rows.RowStarts[row] + 1, end - rows.RowStarts[row] - 5));
        for (std::size_t c = 0; c < width; ++c) {
            if (c >= values.size() || spelt(rows.ValueSpans[row * width + c]) != values[c]) {
                Violation("a value span that is not the row's value", rows.Text);
            }
        }
    }
}

// A handed statement as the multi-row script writes it: there a lone record whose row is longer
// than the limit goes in the plain form when that fits (the script's plain form is checked
// against the plain script by CheckRows).
std::string AsScriptWrites(const TStatementRows& rows, std::size_t maxStatement) {
    if (rows.RowStarts.size() == 1 && rows.Text.size() > maxStatement) {
        std::string plain = PlainRowInsert(rows.Text, rows.NameSpans, rows.ValueSpans);
        plain.replace(plain.find("\n  SET "), 1, "\r\n");
        plain += ";\r\n";
        if (plain.size() <= maxStatement) {
            return plain;
        }
    }
    return std::string(rows.Text);
}

// The multi-row script holds the plain script's records, row by row; returns its INSERTs.
std::string_view CheckRows(std::string_view plain, std::string_view multi, std::size_t maxStatement,
                           std::size_t headerLines) {
    const std::vector<std::vector<TAssigned>> records = PlainRecords(plain);
    std::vector<std::string_view> plainSets;
    for (std::string_view line : ScriptLines(plain)) {
        if (line.starts_with("  SET ")) {
            plainSets.push_back(line);
        }
    }
    const std::vector<std::string_view> lines = ScriptLines(multi);
    if (lines.size() < headerLines + 2 ||
        !lines[headerLines].starts_with("SET @OLD_SQL_MODE = @@SQL_MODE, SQL_MODE = ") ||
        lines.back() != "SET SQL_MODE = @OLD_SQL_MODE;") {
        Violation("the multi-row script's rows are not between the SQL_MODE lines", multi);
    }
    const TNameCase nameCase = NameCaseOf(gCharset);
    std::size_t record = 0;
    std::vector<std::string_view> columns;
    std::size_t statementStart = 0;
    std::size_t statementRows = 0;
    const std::size_t rowsBegin =
        static_cast<std::size_t>(lines[headerLines + 1].data() - multi.data());
    for (std::size_t l = headerLines + 1; l + 1 < lines.size(); ++l) {
        const std::string_view line = lines[l];
        if (columns.empty()) {
            if (line == "INSERT INTO t" && l + 2 < lines.size() &&
                lines[l + 1].starts_with("  SET ")) {
                // A lone record whose row does not fit the limit goes as the plain script has it,
                // when that fits.
                if (record == records.size()) {
                    Violation("the multi-row script holds more rows than the plain script records",
                              lines[l + 1]);
                }
                if (lines[l + 1] != plainSets[record]) {
                    Violation("a record in the plain form differs from the plain script's",
                              lines[l + 1]);
                }
                if (line.size() + lines[l + 1].size() + 4 > maxStatement) {
                    Violation("a record in the plain form longer than its limit", lines[l + 1]);
                }
                ++record;
                ++l;
                continue;
            }
            if (!line.starts_with("INSERT INTO t (") || !line.ends_with(") VALUES")) {
                Violation("not an INSERT INTO t (...) VALUES line", line);
            }
            columns = ListItems(line.substr(15, line.size() - 15 - 8));
            statementStart = static_cast<std::size_t>(line.data() - multi.data());
            statementRows = 0;
            continue;
        }
        if (!line.starts_with('(') || !(line.ends_with("),") || line.ends_with(");"))) {
            Violation("not a row line", line);
        }
        const std::vector<std::string_view> values = ListItems(line.substr(1, line.size() - 3));
        if (values.size() != columns.size()) {
            Violation("a row with another number of values than its statement's columns", line);
        }
        if (record == records.size()) {
            Violation("the multi-row script holds more rows than the plain script records", line);
        }
        std::size_t set = 0;
        for (std::size_t v = 0; v < values.size(); ++v) {
            set += values[v] == "DEFAULT" ? 0 : 1;
        }
        if (set != records[record].size()) {
            Violation("a row sets other columns than its record in the plain script", line);
        }
        for (const TAssigned& assigned : records[record]) {
            std::size_t c = 0;
            while (c < columns.size() && !SameColumnName(columns[c], assigned.Column, nameCase)) {
                ++c;
            }
            if (c == columns.size() || values[c] != assigned.Value) {
                Violation("a row's value differs from its record's in the plain script", line);
            }
        }
        ++record;
        ++statementRows;
        if (line.ends_with(");")) {
            const std::size_t bytes = static_cast<std::size_t>(line.data() - multi.data()) +
                                      line.size() + 2 - statementStart;
            if (statementRows > 1 && bytes > maxStatement) {
                Violation("a statement of several rows longer than its limit", line);
            }
            columns.clear();
        }
    }
    if (!columns.empty()) {
        Violation("a statement left open", multi);
    }
    if (record != records.size()) {
        Violation("the multi-row script holds fewer rows than the plain script records", multi);
    }
    const std::size_t rowsEnd = static_cast<std::size_t>(lines.back().data() - multi.data());
    return multi.substr(rowsBegin, rowsEnd - rowsBegin);
}

// A column's value in a record, after joining: text (quoted or joined), NULL, or a bare number
// or TRUE or FALSE as written.
struct TModelValue {
    std::string_view Column;
    enum { Text, Null, Bare } Kind;
    std::string Bytes;
};

std::vector<TModelValue> ModelValues(const TModelRecord& record) {
    const TNameCase nameCase = NameCaseOf(gCharset);
    std::vector<TModelValue> values;
    for (std::size_t f = 0; f < record.Fields.size(); ++f) {
        const std::string_view column = ModelColumn(record.Fields[f]);
        bool seen = false;
        for (const TModelValue& value : values) {
            seen = seen || SameColumnName(value.Column, column, nameCase);
        }
        if (seen) {
            continue;
        }
        TModelValue joined{column, TModelValue::Null, {}};
        std::size_t parts = 0;
        for (std::size_t j = f; j < record.Fields.size(); ++j) {
            const std::string_view field = record.Fields[j];
            if (j > f && !SameColumnName(ModelColumn(field), column, nameCase)) {
                continue;
            }
            const std::string_view value = field.substr(ModelValueAt(field));
            if (ModelNull(value)) {
                continue;
            }
            if (parts++ > 0) {
                joined.Bytes += *gJoin;
            }
            if (value.starts_with('\'')) {
                joined.Kind = TModelValue::Text;
                joined.Bytes += value.substr(1, value.size() - 2);
            } else {
                joined.Kind = parts > 1 ? TModelValue::Text : TModelValue::Bare;
                joined.Bytes += value;
            }
        }
        if (parts > 1) {
            joined.Kind = TModelValue::Text;
        }
        values.push_back(std::move(joined));
    }
    return values;
}

// The fewest characters the text can be in the script's character set: in UTF-8 every byte but a
// continuation byte starts one.
std::size_t ModelLeastCharacters(std::string_view text) {
    if (!gCharset.empty()) {
        return text.size();
    }
    std::size_t characters = 0;
    for (const char c : text) {
        characters += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    }
    return characters;
}

// A bare integer (TRUE and FALSE being 1 and 0) fits the range of the integer type.
bool ModelFitsInteger(std::string_view value, std::string_view type) {
    if (value == "TRUE" || value == "true" || value == "FALSE" || value == "false") {
        value = value.size() == 4 ? "1" : "0";
    }
    const bool negative = value.starts_with('-');
    if (value.starts_with('-') || value.starts_with('+')) {
        value.remove_prefix(1);
    }
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    value.remove_prefix(std::min(value.find_first_not_of('0'), value.size()));
    if (value.size() > 20) {
        return false;
    }
    unsigned __int128 magnitude = 0;
    for (const char digit : value) {
        magnitude = magnitude * 10 + static_cast<unsigned>(digit - '0');
    }
    const bool isUnsigned = type.ends_with(" UNSIGNED");
    const std::string_view base = type.substr(0, type.find(' '));
    constexpr std::array<std::pair<std::string_view, unsigned>, 5> kBits = {
        {{"TINYINT", 8}, {"SMALLINT", 16}, {"MEDIUMINT", 24}, {"INT", 32}, {"BIGINT", 64}}};
    for (const auto& [name, bits] : kBits) {
        if (name == base) {
            const unsigned __int128 span = static_cast<unsigned __int128>(1) << bits;
            if (isUnsigned) {
                return magnitude == 0 || (!negative && magnitude < span);
            }
            return negative ? magnitude <= span / 2 : magnitude < span / 2;
        }
    }
    return false;
}

// A bare decimal number fits DECIMAL(precision,scale): at most precision - scale digits before
// the point (leading zeros aside) and scale after it (trailing zeros aside).
bool ModelFitsDecimal(std::string_view value, std::string_view type) {
    unsigned precision = 0;
    unsigned scale = 0;
    if (std::sscanf(std::string(type).c_str(), "DECIMAL(%u,%u)", &precision, &scale) != 2) {
        return false;
    }
    if (value.starts_with('-') || value.starts_with('+')) {
        value.remove_prefix(1);
    }
    const std::size_t point = std::min(value.find('.'), value.size());
    std::string_view whole = value.substr(0, point);
    std::string_view fraction = value.substr(std::min(point + 1, value.size()));
    if (value.find_first_not_of("0123456789.") != std::string_view::npos) {
        return value.find_first_of("eE") != std::string_view::npos; // exponents are not modelled
    }
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.remove_suffix(1);
    }
    return whole.size() + scale <= precision && fraction.size() <= scale;
}

// The type of a CREATE TABLE column holds every value the records give it, and it is NOT NULL
// exactly when every record gives it one.
void CheckColumnType(const std::vector<const TModelRecord*>& records, std::string_view column,
                     std::string_view type, std::string_view line) {
    const TNameCase nameCase = NameCaseOf(gCharset);
    bool notNull = type.ends_with(" NOT NULL");
    if (notNull) {
        type.remove_suffix(9);
    }
    const bool text = type.starts_with("VARCHAR(") || type.ends_with("TEXT");
    bool everyRecord = true;
    for (const TModelRecord* record : records) {
        bool set = false;
        for (const TModelValue& value : ModelValues(*record)) {
            if (!SameColumnName(value.Column, column, nameCase)) {
                continue;
            }
            set = value.Kind != TModelValue::Null;
            if (value.Kind == TModelValue::Text) {
                if (!text) {
                    Violation("a column of text values that is not of a text type", line);
                }
                if (type.starts_with("VARCHAR(") && std::strtoull(type.data() + 8, nullptr, 10) <
                                                        ModelLeastCharacters(value.Bytes)) {
                    Violation("a VARCHAR too short for its column's values", line);
                }
            } else if (value.Kind == TModelValue::Bare && !text && !type.starts_with("DOUBLE") &&
                       !(type.starts_with("DECIMAL(") ? ModelFitsDecimal(value.Bytes, type)
                                                      : ModelFitsInteger(value.Bytes, type))) {
                Violation("a column whose type does not hold one of its numbers", line);
            }
        }
        everyRecord = everyRecord && set;
    }
    if (notNull != everyRecord) {
        Violation("NOT NULL where a record leaves the column empty, or missing where none does",
                  line);
    }
}

// The script with CREATE TABLE is the plain one with the statement before its rows, and the
// statement's columns are those the records set, in order of first appearance.
void CheckCreate(const std::vector<const TModelRecord*>& records, std::string_view plain,
                 std::string_view created, std::size_t headerLines) {
    const std::vector<std::string_view> lines = ScriptLines(created);
    const TNameCase nameCase = NameCaseOf(gCharset);
    std::vector<std::string_view> expected;
    for (const TModelRecord* record : records) {
        for (std::string_view field : record->Fields) {
            const std::string_view column = ModelColumn(field);
            bool known = false;
            for (std::string_view seen : expected) {
                known = known || SameColumnName(seen, column, nameCase);
            }
            if (!known) {
                expected.push_back(column);
            }
        }
    }
    if (expected.empty()) {
        if (created != plain) {
            Violation("an export without records gives another script with CREATE TABLE", created);
        }
        return;
    }
    const std::string end =
        ") ENGINE=InnoDB DEFAULT CHARSET=" + std::string(gCharset.empty() ? "utf8mb4" : gCharset) +
        ";";
    if (lines.size() < headerLines + expected.size() + 2 ||
        lines[headerLines] != "CREATE TABLE IF NOT EXISTS t (" ||
        lines[headerLines + expected.size() + 1] != end) {
        Violation("no CREATE TABLE of one line a column after the header lines", created);
    }
    for (std::size_t c = 0; c < expected.size(); ++c) {
        std::string_view line = lines[headerLines + 1 + c];
        if (!line.starts_with("  ") || line.ends_with(",") != (c + 1 < expected.size())) {
            Violation("not a column line", line);
        }
        line.remove_prefix(2);
        std::size_t blank = line.starts_with('`') ? line.rfind("` ") + 1 : line.find(' ');
        if (blank == 0 || blank == std::string_view::npos ||
            !SameColumnName(line.substr(0, blank), expected[c], nameCase)) {
            Violation("a CREATE TABLE column that is not the records' next one", line);
        }
        CheckColumnType(
            records, expected[c],
            line.substr(blank + 1, line.size() - blank - 1 - (line.ends_with(",") ? 1 : 0)),
            lines[headerLines + 1 + c]);
    }
    const std::size_t from = static_cast<std::size_t>(lines[headerLines].data() - created.data());
    const std::size_t to =
        static_cast<std::size_t>(lines[headerLines + expected.size() + 1].data() - created.data()) +
        end.size() + 2;
    if (std::string(created.substr(0, from)) + std::string(created.substr(to)) != plain) {
        Violation("the script with CREATE TABLE differs from the plain one beside it", created);
    }
}

// Converts the input file into memory in that form; with Skip, refused records go to OnReject.
TRun Convert(const std::string& path, std::int64_t lines, bool useDatabase, const TForm& form) {
    TRun run;
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* memory = open_memstream(&buffer, &length);
    TDQuenlo converter;
    converter.RUSMARCFileName = path;
    converter.MySQLFileName = "memory";
    converter.TableName = "t";
    converter.DatabaseName = useDatabase ? "db" : "";
    converter.CharsetName = std::string(gCharset);
    converter.OutputStream = memory;
    converter.JoinRepeated = gJoin;
    converter.ExtendedInsert = form.ExtendedInsert;
    converter.MaxStatement = form.MaxStatement;
    converter.CreateTable = form.CreateTable;
    converter.ConvertThreads = form.Threads;
    converter.ChunkSize = form.Chunk;
    converter.OnProcess = [&run](std::int64_t position, std::int64_t max) {
        run.Reports.emplace_back(position, max);
        return false;
    };
    if (form.OnStatement && form.CreateTable) {
        converter.OnCreateTable = [&run](const std::string& statement) {
            if (!run.Statements.empty()) {
                Violation("the CREATE TABLE given after rows", statement);
            }
            run.Created = statement;
            return std::optional<std::vector<std::string>>();
        };
    }
    if (form.Skip) {
        converter.OnReject = [&run](const TRejectedRecord& rejected) {
            run.Rejected.push_back(rejected);
            run.RejectedTexts.emplace_back(rejected.Text);
            run.RejectedReasons.emplace_back(rejected.Reason);
        };
    }
    if (form.OnStatement) {
        converter.OnStatement = [&run, &form](const TStatementRows& rows) {
            if (rows.RowStarts.size() != rows.FirstLines.size() ||
                rows.RowStarts.size() != rows.RecordNumbers.size() || rows.Columns.empty()) {
                Violation("a statement's rows, lines and record numbers do not match", rows.Text);
            }
            for (std::size_t start : rows.RowStarts) {
                if (start == 0 || start >= rows.Text.size() || rows.Text[start] != '(' ||
                    rows.Text[start - 1] != '\n') {
                    Violation("a row start that is no row's start", rows.Text);
                }
            }
            const std::vector<std::string_view> header =
                ScriptLines(rows.Text.substr(0, rows.Text.find('\n') + 1));
            const std::vector<std::string_view> columns =
                ListItems(header[0].substr(15, header[0].size() - 15 - 8));
            if (columns.size() != rows.Columns.size()) {
                Violation("a statement's columns are not those of its text", rows.Text);
            }
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (!SameColumnName(columns[c], rows.Columns[c], NameCaseOf(gCharset))) {
                    Violation("a statement's column is not that of its text", rows.Text);
                }
            }
            CheckCells(rows);
            CheckSpans(rows, columns);
            run.Statements += rows.Text;
            run.AsScript += AsScriptWrites(rows, form.MaxStatement);
            run.FirstLines.insert(run.FirstLines.end(), rows.FirstLines.begin(),
                                  rows.FirstLines.end());
            run.RecordNumbers.insert(run.RecordNumbers.end(), rows.RecordNumbers.begin(),
                                     rows.RecordNumbers.end());
        };
    }
    try {
        if (converter.Convert() != 0) {
            Violation("Convert failed with a table name given", "");
        }
    } catch (const ERefusedLine& error) {
        if (form.Skip) {
            Violation("a refused line raised although records are skipped", error.what());
        }
        run.Refused = true;
        run.RefusedLine = error.Line;
        run.RefusedMessage = std::string(error.what()) + " #" + std::to_string(error.Record);
        if (error.Line < 1 || error.Line > lines) {
            Violation("a refused line number outside the input", error.what());
        }
    } catch (const EQuenloError& error) {
        Violation("a file error on a readable input", error.what());
    }
    const TConvertResult result = converter.Result();
    run.Result = {result.Records,         result.Lines,
                  result.TextEnd.NulLine, result.TextEnd.IgnoredBytes,
                  result.NotUtf8NameLine, static_cast<std::int64_t>(result.BytesWritten)};
    std::fclose(memory);
    run.Script.assign(buffer, length);
    std::free(buffer);
    return run;
}

// The run on threads of its own tells its caller exactly what the single thread told.
void CheckSameOnThreads(const TRun& single, const TRun& threaded) {
    if (threaded.Script != single.Script) {
        Violation("the script converted on threads differs", threaded.Script);
    }
    if (threaded.Reports != single.Reports) {
        Violation("the reports of a run on threads differ", threaded.Script);
    }
    if (threaded.Refused != single.Refused || threaded.RefusedMessage != single.RefusedMessage) {
        Violation("a run on threads refuses otherwise", threaded.RefusedMessage);
    }
    if (threaded.Result != single.Result) {
        Violation("a run on threads ends otherwise", threaded.Script);
    }
    bool sameRejects = threaded.Rejected.size() == single.Rejected.size();
    for (std::size_t r = 0; sameRejects && r < single.Rejected.size(); ++r) {
        const TRejectedRecord& one = single.Rejected[r];
        const TRejectedRecord& other = threaded.Rejected[r];
        sameRejects = one.FirstLine == other.FirstLine && one.Line == other.Line &&
                      one.Record == other.Record &&
                      threaded.RejectedReasons[r] == single.RejectedReasons[r] &&
                      threaded.RejectedTexts[r] == single.RejectedTexts[r];
    }
    if (!sameRejects) {
        Violation("the records a run on threads skips differ", threaded.Script);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = InputPath();
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the forms of output checked besides the plain script: bit 0 the
    // multi-row script, bit 1 the statements handed out, bit 2 joined values with the separator
    // of bits 3-4, bit 5 the CREATE TABLE, bits 6-7 the statement limit.
    const unsigned settings = data[0];
    ++data;
    --size;
    static constexpr std::array<std::string_view, 4> kSeparators = {"|", "; ", "'", "\\"};
    static constexpr std::array<std::size_t, 4> kLimits = {40, 200, 4096,
                                                           TConvertSettings::kDefaultMaxStatement};
    gJoin.reset();
    if ((settings & 4) != 0) {
        gJoin = std::string(kSeparators[(settings >> 3) & 3]);
    }
    TForm multiRow;
    multiRow.ExtendedInsert = true;
    multiRow.MaxStatement = kLimits[(settings >> 6) & 3];

    std::string_view input(reinterpret_cast<const char*>(data), size);
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
            std::perror(path.c_str());
            std::abort();
        }
    }
    // Half of the inputs with a USE line, chosen by the input so that a failure replays.
    const bool useDatabase = size % 2 == 1;
    const std::string_view database = useDatabase ? "db" : "";
    // And half of them read in CP1251, the other half in UTF-8.
    gCharset = size % 4 >= 2 ? "cp1251" : "";
    const std::size_t headerLines = (useDatabase ? 1 : 0) + (gCharset.empty() ? 0 : 1);
    const TModel model = Model(input);
    const std::vector<TModelRecord>& records = model.Records;
    const std::int64_t lines = model.Lines;

    // A refused input writes nothing; an accepted one holds every record.
    TRun strict = Convert(path, lines, useDatabase, {});
    if (strict.Refused && !strict.Script.empty()) {
        Violation("a refused input wrote script bytes", strict.Script.substr(0, 200));
    }
    std::vector<const TModelRecord*> all;
    all.reserve(records.size());
    for (const auto& record : records) {
        all.push_back(&record);
    }
    if (!strict.Refused) {
        for (const auto& record : records) {
            if (ModelRefuses(record)) {
                Violation("accepted a record that sets a column twice or names a column the "
                          "server cannot read",
                          strict.Script.substr(0, 200));
            }
        }
        CheckScript(all, strict.Script, database);
    }

    // Every other form refuses the same line, or holds the same records.
    auto sameRefusal = [&strict](const TRun& run, const char* form) {
        if (run.Refused != strict.Refused || run.RefusedLine != strict.RefusedLine) {
            Violation(form, run.Script.substr(0, 200));
        }
    };
    std::string multiRows;
    if ((settings & 3) != 0) {
        const TRun multi = Convert(path, lines, useDatabase, multiRow);
        sameRefusal(multi, "the multi-row script refuses otherwise than the plain one");
        if (!multi.Refused) {
            std::size_t header = 0;
            for (std::size_t l = 0; l < headerLines; ++l) {
                header = strict.Script.find('\n', header) + 1;
            }
            if (multi.Script.compare(0, header, strict.Script, 0, header) != 0) {
                Violation("the multi-row script's header lines differ", multi.Script);
            }
            multiRows = std::string(
                CheckRows(strict.Script, multi.Script, multiRow.MaxStatement, headerLines));
        }
    }
    TRun statements;
    if ((settings & 2) != 0) {
        TForm handOut = multiRow;
        handOut.OnStatement = true;
        handOut.CreateTable = (settings & 32) != 0;
        statements = Convert(path, lines, useDatabase, handOut);
        sameRefusal(statements, "the statements handed out refuse otherwise than the script");
        if (!statements.Refused) {
            if (!statements.Script.empty()) {
                Violation("a script written although the statements are handed out",
                          statements.Script);
            }
            if (statements.AsScript != multiRows) {
                Violation("the statements handed out are not the multi-row script's",
                          statements.Statements);
            }
            if (statements.FirstLines.size() != records.size()) {
                Violation("not one row handed out per record", statements.Statements);
            }
            for (std::size_t r = 0; r < records.size(); ++r) {
                if (statements.FirstLines[r] != records[r].FirstLine ||
                    statements.RecordNumbers[r] != static_cast<std::int64_t>(r + 1)) {
                    Violation("a row handed out with another record's line or number",
                              statements.Statements);
                }
            }
        }
    }
    if ((settings & 32) != 0) {
        TForm create;
        create.CreateTable = true;
        const TRun created = Convert(path, lines, useDatabase, create);
        sameRefusal(created, "the script with CREATE TABLE refuses otherwise than the plain one");
        if (!created.Refused) {
            CheckCreate(all, strict.Script, created.Script, headerLines);
        }
        // The statement handed to a caller before the rows is the script's.
        if ((settings & 2) != 0 && !created.Refused) {
            if (!statements.Created) {
                Violation("no CREATE TABLE given before the rows handed out", created.Script);
            }
            const std::string_view statement = *statements.Created;
            const bool expected = statement.empty()
                                      ? created.Script == strict.Script
                                      : statement.starts_with("CREATE TABLE IF NOT EXISTS t (") &&
                                            created.Script.find(statement) != std::string::npos;
            if (!expected) {
                Violation("the CREATE TABLE handed out is not the script's", statement);
            }
        }
    }

    // Skipping refused records: each is handed over with its own bytes, the script holds all the
    // others, and the first one skipped is where the strict run stopped.
    TForm skip;
    skip.Skip = true;
    TRun skipping = Convert(path, lines, useDatabase, skip);
    if (strict.Refused != !skipping.Rejected.empty() ||
        (strict.Refused && strict.RefusedLine != skipping.Rejected.front().Line)) {
        Violation("skipping disagrees with refusing on the same input", skipping.Script);
    }
    std::vector<const TModelRecord*> kept;
    std::size_t next = 0;
    for (const auto& record : records) {
        if (next < skipping.Rejected.size() &&
            skipping.Rejected[next].FirstLine == record.FirstLine) {
            const TRejectedRecord& rejected = skipping.Rejected[next];
            if (skipping.RejectedTexts[next] !=
                input.substr(record.Begin, record.End - record.Begin)) {
                Violation("a skipped record is not handed over with its own bytes",
                          skipping.RejectedTexts[next]);
            }
            const auto lastLine =
                record.FirstLine + static_cast<std::int64_t>(record.Fields.size()) - 1;
            if (rejected.Line < record.FirstLine || rejected.Line > lastLine) {
                Violation("a skipped record's refused line lies outside it", rejected.Reason);
            }
            ++next;
        } else {
            kept.push_back(&record);
        }
    }
    if (next != skipping.Rejected.size()) {
        Violation("a skipped record that is not a record of the input", "");
    }
    CheckScript(kept, skipping.Script, database);

    // The plain script on threads, in chunks as small as the input chooses, so that chunks end
    // everywhere: strict and skipping.
    TForm threaded;
    threaded.Threads = 1 + static_cast<unsigned>(size % 3);
    threaded.Chunk = 1 + size % 29;
    CheckSameOnThreads(strict, Convert(path, lines, useDatabase, threaded));
    threaded.Skip = true;
    CheckSameOnThreads(skipping, Convert(path, lines, useDatabase, threaded));
    return 0;
}

// The converter takes buffers of a megabyte or more for every run. Fresh from the system each
// time, they cost a page fault per page and make the fuzzer some ten times slower, so large
// blocks are kept here for reuse, poisoned while unused so that a use after free still gets
// reported. (A new/delete mismatch is no longer reported; the converter uses neither directly.)
namespace {
constexpr std::size_t kLargeBlock = 256 << 10;
constexpr std::size_t kKeptBlocks = 8;
void* gKept[kKeptBlocks];
// The conversion's threads allocate too.
std::mutex gKeptMutex;
} // namespace

void* operator new(std::size_t size) {
    if (size >= kLargeBlock) {
        const std::lock_guard lock(gKeptMutex);
        for (void*& kept : gKept) {
            if (kept != nullptr && malloc_usable_size(kept) == size) {
                void* block = kept;
                kept = nullptr;
                ASAN_UNPOISON_MEMORY_REGION(block, size);
                return block;
            }
        }
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    std::size_t size = malloc_usable_size(block);
    if (size >= kLargeBlock) {
        const std::lock_guard lock(gKeptMutex);
        for (void*& kept : gKept) {
            if (kept == nullptr) {
                ASAN_POISON_MEMORY_REGION(block, size);
                kept = block;
                return;
            }
        }
    }
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

// Blocks may come from either allocator now; see above.
extern "C" const char* __asan_default_options() {
    return "alloc_dealloc_mismatch=0";
}
