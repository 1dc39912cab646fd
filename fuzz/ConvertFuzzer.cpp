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
//     the script holds all the other records, the first skipped being where a plain run stops.
// Records are found here by a model of the input format written apart from the converter.
#include <malloc.h>
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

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
        for (std::size_t j = 0; j < i; ++j) {
            if (SameColumnName(column, ModelColumn(record.Fields[j]), nameCase)) {
                return true;
            }
        }
    }
    return false;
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
            expected += f > 0 ? ", " : "";
            std::string field = ModelField(records[r]->Fields[f]);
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
    std::string Script;
};

// Converts the input file into memory; with skip, refused records go to OnReject instead.
TRun Convert(const std::string& path, std::int64_t lines, bool useDatabase, bool skip) {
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
    if (skip) {
        converter.OnReject = [&run](const TRejectedRecord& rejected) {
            run.Rejected.push_back(rejected);
            run.RejectedTexts.emplace_back(rejected.Text);
        };
    }
    try {
        if (converter.Convert() != 0) {
            Violation("Convert failed with a table name given", "");
        }
    } catch (const ERefusedLine& error) {
        if (skip) {
            Violation("a refused line raised although records are skipped", error.what());
        }
        run.Refused = true;
        run.RefusedLine = error.Line;
        if (error.Line < 1 || error.Line > lines) {
            Violation("a refused line number outside the input", error.what());
        }
    } catch (const EQuenloError& error) {
        Violation("a file error on a readable input", error.what());
    }
    std::fclose(memory);
    run.Script.assign(buffer, length);
    std::free(buffer);
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = InputPath();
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
    const TModel model = Model(input);
    const std::vector<TModelRecord>& records = model.Records;
    const std::int64_t lines = model.Lines;

    // A refused input writes nothing; an accepted one holds every record.
    TRun strict = Convert(path, lines, useDatabase, false);
    if (strict.Refused && !strict.Script.empty()) {
        Violation("a refused input wrote script bytes", strict.Script.substr(0, 200));
    }
    if (!strict.Refused) {
        for (const auto& record : records) {
            if (ModelRefuses(record)) {
                Violation("accepted a record that sets a column twice or names a column the "
                          "server cannot read",
                          strict.Script.substr(0, 200));
            }
        }
        std::vector<const TModelRecord*> all;
        for (const auto& record : records) {
            all.push_back(&record);
        }
        CheckScript(all, strict.Script, database);
    }

    // Skipping refused records: each is handed over with its own bytes, the script holds all the
    // others, and the first one skipped is where the strict run stopped.
    TRun skipping = Convert(path, lines, useDatabase, true);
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
} // namespace

void* operator new(std::size_t size) {
    if (size >= kLargeBlock) {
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
