/*
 * Runs conversions in a test folder and checks what they leave there: the script's bytes, the
 * error text, and the names of the files that remain. Tests that need only a message go through
 * ConvertError, where an empty string means success; those that need a callback, a stream or the
 * run's results set up a TDQuenlo themselves. File names, table name and callbacks are set before
 * Convert, and results such as TextEnd are read after it. The last test compares the converter
 * with ModelConvert, a second implementation that works on whole strings in memory.
 */
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "TestFiles.h"
#include "quenlo/DQuenlo.h"
#include "quenlo/ExportCheck.h"

using namespace quenlo;

namespace {

namespace fs = std::filesystem;

// The first three cases fail on the input while the output could be made; the last three have a
// readable input and fail on the output.
TEST_F(FileTest, OpenAndCreateErrorsNameTheFullPathAndTheReason) {
    std::string input = Write("in.txt", "1 a=1\n");
    std::filesystem::create_directory(Path("folder"));
    std::string missing = Path("missing.txt").string();
    std::string noFolder = (Path("no") / "such" / "out.sql").string();
    std::string folder = Path("folder").string();
    struct {
        std::string Input, Output, Message;
    } cases[] = {
        {missing, Path("out.sql").string(),
         "Cannot open file \"" + missing + "\". " + NoSuchFile()},
        {"", Path("out.sql").string(), "Cannot open file \"\". " + NoSuchFile()},
        {folder, Path("out.sql").string(), "Cannot open file \"" + folder + "\". Is a directory"},
        {input, noFolder, "Cannot create file \"" + noFolder + "\". " + NoSuchFile()},
        {input, folder, "Cannot create file \"" + folder + "\". Is a directory"},
        {input, "", "Cannot create file \"\". " + NoSuchFile()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConvertError(c.Input, c.Output), c.Message);
    }
    // After six failed runs only the files set up here remain: no out.sql, and no folder "no" made
    // on the way to the missing path.
    EXPECT_EQ(Listing(), "folder in.txt");
}

TEST_F(FileTest, RelativePathsAreShownInFull) {
    auto cwd = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back before the check and a
    // failed expectation cannot leave later tests in FDir.
    std::filesystem::current_path(FDir);
    std::string message = ConvertError("missing.txt", "out.sql");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(message,
              "Cannot open file \"" + Path("missing.txt").string() + "\". " + NoSuchFile());
}

TEST_F(FileTest, ExistingScriptIsReplacedOnlyByACompleteRun) {
    std::string output = Write("out.sql", "old script");
    EXPECT_NE(ConvertError(Write("bad.txt", "1 a=1\n2 b=1; DROP TABLE t\n"), output), "");
    EXPECT_EQ(ReadAll(output), "old script");
    EXPECT_EQ(ConvertError(Write("good.txt", "1 a=1\n"), output), "");
    EXPECT_EQ(ReadAll(output), "INSERT INTO t\r\n  SET a=1;\r\n");
    EXPECT_EQ(Listing(), "bad.txt good.txt out.sql");
}

TEST_F(FileTest, ErrorInsideTheCallbackLeavesNoTemporaryFile) {
    std::string output = Write("out.sql", "old script");
    TDQuenlo converter;
    converter.RUSMARCFileName = Write("in.txt", "1 a=1\n*****\n1 a=2\n");
    converter.MySQLFileName = output;
    converter.TableName = "t";
    converter.OnProcess = [](std::int64_t position, std::int64_t) -> bool {
        // The first report comes at position 0, before any line is read. Throwing only at a later
        // one interrupts a run that is already under way.
        if (position > 0) {
            throw std::runtime_error("interrupted");
        }
        return false;
    };
    // The callback's exception must come out of Convert with its own type, not turned into a
    // converter error.
    EXPECT_THROW(converter.Convert(), std::runtime_error);
    EXPECT_EQ(ReadAll(output), "old script");
    EXPECT_EQ(Listing(), "in.txt out.sql");
}

TEST_F(FileTest, InputMayBeTheOutput) {
    std::string file = Write("same.txt", "1 a='x'\n*****\n");
    EXPECT_EQ(ConvertError(file, file), "");
    EXPECT_EQ(ReadAll(file), "INSERT INTO t\r\n  SET a='x';\r\n");
    EXPECT_EQ(Listing(), "same.txt");
}

// Large enough that the old script's cache is given back and the new script's writing out is
// started while the run goes on: the old file must still survive a late refusal whole, and an
// export converted over itself must still read every byte it had.
TEST_F(FileTest, LargeScriptsAreReplacedOnlyByACompleteRun) {
    std::string records;
    for (int i = 0; records.size() < (24u << 20); ++i) {
        records += "1 id=" + std::to_string(i) + "\n2 title='O'Brien \\ " + std::to_string(i) +
                   std::string(200, 'x') + "'\n*****\n";
    }
    const std::string good = Write("good.txt", records);
    const std::string expected = Path("expected.sql").string();
    // This script is the reference for both checks below, so the test stops here if it cannot be
    // made.
    ASSERT_EQ(ConvertError(good, expected), "");
    const std::string script = ReadAll(expected);
    ASSERT_GT(script.size(), 20u << 20);

    const std::string output = Write("out.sql", script);
    // The refused line comes after all the records, so the refusal arrives as late as it can.
    EXPECT_NE(ConvertError(Write("late.txt", records + "1 a=NOW()\n"), output), "");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both scripts, over 20 MiB each, on
    // a mismatch.
    EXPECT_TRUE(ReadAll(output) == script) << "the old script changed";

    const std::string same = Write("same.txt", records);
    ASSERT_EQ(ConvertError(same, same), "");
    EXPECT_TRUE(ReadAll(same) == script) << "converted over itself, the script differs";
    EXPECT_EQ(Listing(), "expected.sql good.txt late.txt out.sql same.txt");
}

// A NUL byte ends the text: what the run reports of it, for a warning.
TEST_F(FileTest, NulByteEndingTheTextIsReported) {
    using namespace std::string_literals;
    // Ignored counts the bytes after the NUL, not the NUL itself: in "2 b=2\0xyz\n" it is 4, for
    // x, y, z and the line feed. Texts holding a NUL need the s suffix, since a plain literal
    // converted to std::string would end at it.
    struct {
        const char* Name;
        std::string Text;
        std::int64_t NulLine, Ignored;
    } cases[] = {
        {"no NUL", "1 a=1\n", 0, 0},
        {"inside a line", "1 a=1\n2 b=2\0xyz\n"s, 2, 4},
        {"at a line's start", "1 a=1\r\n\0"s, 2, 0},
        {"first byte",
         "\0"
         "1 a=1\n"s,
         1, 6},
        {"after a lone CR", "1 a=1\r\0z"s, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDQuenlo converter;
        converter.RUSMARCFileName = Write("in.txt", c.Text);
        converter.MySQLFileName = Path("out.sql").string();
        converter.TableName = "t";
        // A NUL is no error: the run succeeds, and only TextEnd tells that input was left out.
        ASSERT_EQ(converter.Convert(), 0);
        EXPECT_EQ(converter.TextEnd().NulLine, c.NulLine);
        EXPECT_EQ(converter.TextEnd().IgnoredBytes, c.Ignored);
        TExportCheck check;
        const TCheckSummary summary = check.Check(converter.RUSMARCFileName);
        EXPECT_EQ(summary.End.NulLine, c.NulLine);
        EXPECT_EQ(summary.Clean(), c.NulLine == 0);
    }
}

TEST_F(FileTest, ScriptCanGoToAStream) {
    TDQuenlo converter;
    converter.RUSMARCFileName = Write("in.txt", "1 a=1\n");
    converter.MySQLFileName = "standard output";
    converter.TableName = "t";
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    converter.OutputStream = stream;
    EXPECT_EQ(converter.Convert(), 0);
    // C requires a repositioning between writing and reading the same stream; this one also
    // returns to the first byte.
    std::rewind(stream);
    char bytes[64] = {};
    std::size_t got = std::fread(bytes, 1, sizeof bytes, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(bytes, got), "INSERT INTO t\r\n  SET a=1;\r\n");
    // The script's name serves only as a label when a stream is set: no file called "standard
    // output" appears.
    EXPECT_EQ(Listing(), "in.txt");
}

// The converter reads and writes in blocks of a megabyte; a plain model of the conversion,
// run on a few megabytes of random valid lines with every kind of line end, catches a line,
// a CR LF pair or an escape split at a block boundary.
std::string ModelConvert(const std::string& input) {
    // Without a NUL, find gives npos and substr takes the whole input.
    std::string text = input.substr(0, input.find('\0'));
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF counts as one line end, but LF CR as two, which leaves an empty line between
            // them.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            line += text[i];
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    std::string script;
    std::string record;
    // One pass beyond the last line writes out a record that no separator closed.
    for (std::size_t i = 0; i <= lines.size(); ++i) {
        std::string field;
        if (i < lines.size()) {
            field = lines[i];
            // Drops the tag up to the first blank, so "1 a=1" becomes "a=1". A line without a
            // blank, such as "*****", stays whole.
            if (auto blank = field.find(' '); blank != std::string::npos) {
                field.erase(0, blank + 1);
            }
            // The cast matters where char is signed: bytes from 0x80 up would be negative and be
            // trimmed as if they were blanks.
            while (!field.empty() && static_cast<unsigned char>(field.back()) <= ' ') {
                field.pop_back();
            }
        }
        if (i == lines.size() || field.empty() || field == "*****") {
            if (!record.empty()) {
                script += "INSERT INTO t\r\n  SET " + record + ";\r\n";
            }
            record.clear();
            continue;
        }
        // The first apostrophe opens the value and the field's last byte is taken as the closing
        // one; apostrophes and backslashes between them get a backslash, so 'O'Brien' becomes
        // 'O\'Brien'. A lone apostrophe skips the loop and gives ''.
        if (auto quote = field.find('\''); quote != std::string::npos) {
            std::string escaped = field.substr(0, quote + 1);
            for (std::size_t j = quote + 1; j + 1 < field.size(); ++j) {
                if (field[j] == '\'' || field[j] == '\\') {
                    escaped += '\\';
                }
                escaped += field[j];
            }
            field = escaped + "'";
        }
        record += (record.empty() ? "" : ", ") + field;
    }
    return script;
}

TEST_F(FileTest, LargeInputMatchesAPlainModel) {
    // The standard fixes this generator's output for a given seed, so a failure repeats with the
    // same input.
    std::mt19937 random(42);
    // The last of these is two line ends, so it also closes the current record with an empty line.
    const char* ends[] = {"\r\n", "\n", "\r", "\n\r"};
    std::string input;
    // Every field sets a column of its own: a record may not set one twice.
    std::uint64_t column = 0;
    while (input.size() < (5u << 20)) {
        auto kind = random() % 10;
        if (kind == 0) {
            input += "*****";
        } else if (kind == 1) {
            input += "12 n" + std::to_string(++column) + "=" + std::to_string(random() % 100000);
        } else {
            input.append("#").append(std::to_string(kind)).append(" f");
            input.append(std::to_string(++column)).append("='");
            // One kind in ten may run to almost three million bytes, long enough to span more than
            // one block.
            std::size_t length = random() % (kind == 9 ? 3000000 : 120);
            for (std::size_t i = 0; i < length; ++i) {
                // Apostrophe and backslash need escapes, blank and tab must survive inside quotes
                // though they are trimmed at a line's end, and the high bytes would expose a
                // signed comparison. None of them ends a line or the text.
                constexpr std::string_view kSpecial = "'\\ \t\x80\xFF";
                input += random() % 8 == 0 ? kSpecial[random() % kSpecial.size()]
                                           : static_cast<char>('a' + random() % 26);
            }
            input += "'";
            if (random() % 4 == 0) {
                input += " \t";
            }
        }
        input += ends[random() % 4];
    }
    // The last line has no line end, so the end of the input must close both the line and its
    // record.
    input += "1 last='end'";
    TDQuenlo converter;
    converter.RUSMARCFileName = Write("in.txt", input);
    converter.MySQLFileName = Path("out.sql").string();
    converter.TableName = "t";
    ASSERT_EQ(converter.Convert(), 0);
    std::string script = ReadAll(Path("out.sql"));
    std::string expected = ModelConvert(input);
    // Sizes are compared first, since two numbers make a readable failure where megabytes of
    // script would not.
    ASSERT_EQ(script.size(), expected.size());
    EXPECT_TRUE(script == expected);
}

} // namespace
