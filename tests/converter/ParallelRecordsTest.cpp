#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "quenlo/DQuenlo.h"

using namespace quenlo;

namespace {

using namespace std::string_literals;

// Everything a caller can see of a run: the script, every report, every reject, the error, and
// the result. A conversion on several threads must give all of it as one on a single thread does.
struct TRunSeen {
    std::string Script;
    std::vector<std::pair<std::int64_t, std::int64_t>> Reports;
    std::vector<std::string> Rejects;
    std::string Error;
    std::int64_t ErrorRecord = 0;
    std::vector<std::int64_t> Result;

    bool operator==(const TRunSeen&) const = default;
};

struct TWay {
    const char* Name;
    bool Rejecting;
    bool Joining;
    bool CreateTable = false; // the export read a second time, after the types
};
constexpr TWay kWays[] = {
    {"refusal stops", false, false},
    {"rejecting", true, false},
    {"joining", false, true},
    {"rejecting and joining", true, true},
    {"creating the table", true, false, true},
};

class ParallelRecordsTest : public TempDirTest {
protected:
    // Converts the export at input with threads converting threads (0: on the run's own thread)
    // in chunks of chunk bytes; a report from stopAt on asks to stop.
    TRunSeen Run(const std::string& input, const TWay& way, unsigned threads, std::size_t chunk,
                 std::size_t stopAt = SIZE_MAX) const {
        TRunSeen seen;
        const std::filesystem::path output = Path("out.sql");
        std::filesystem::remove(output);
        TDQuenlo converter;
        converter.RUSMARCFileName = input;
        converter.MySQLFileName = output.string();
        converter.TableName = "t";
        // A head before the records, which a refusal must not count as written either.
        converter.DatabaseName = "db";
        converter.ConvertThreads = threads;
        converter.ChunkSize = chunk;
        if (way.Joining) {
            converter.JoinRepeated = " | ";
        }
        converter.CreateTable = way.CreateTable;
        converter.OnProcess = [&seen, stopAt](std::int64_t position, std::int64_t max) {
            seen.Reports.emplace_back(position, max);
            return seen.Reports.size() >= stopAt;
        };
        if (way.Rejecting) {
            converter.OnReject = [&seen](const TRejectedRecord& record) {
                seen.Rejects.push_back(
                    std::to_string(record.FirstLine) + "/" + std::to_string(record.Line) + "#" +
                    std::to_string(record.Record) + " " + std::string(record.Reason) + ": " +
                    std::string(record.Text));
            };
        }
        try {
            converter.Convert();
        } catch (const ERefusedLine& error) {
            seen.Error = error.what();
            seen.ErrorRecord = error.Record;
        } catch (const EQuenloError& error) {
            seen.Error = error.what();
        }
        const TConvertResult result = converter.Result();
        seen.Result = {result.Records,
                       result.Lines,
                       static_cast<std::int64_t>(result.BytesWritten),
                       result.TextEnd.NulLine,
                       result.TextEnd.IgnoredBytes,
                       result.NotUtf8NameLine};
        seen.Script = std::filesystem::exists(output) ? ReadAll(output) : "<none>";
        return seen;
    }

    // Every way, a few thread counts and chunk sizes from a byte up, against the single thread.
    void ExpectSameEverywhere(const std::string& input) const {
        for (const TWay& way : kWays) {
            SCOPED_TRACE(way.Name);
            const TRunSeen single = Run(input, way, 0, 0);
            for (const unsigned threads : {1U, 3U}) {
                for (const std::size_t chunk : {1U, 2U, 7U, 30U, 64U, 1000U, 100000U}) {
                    SCOPED_TRACE(std::to_string(threads) + " threads, chunks of " +
                                 std::to_string(chunk));
                    const TRunSeen parallel = Run(input, way, threads, chunk);
                    EXPECT_EQ(parallel.Script, single.Script);
                    EXPECT_EQ(parallel.Reports, single.Reports);
                    EXPECT_EQ(parallel.Rejects, single.Rejects);
                    EXPECT_EQ(parallel.Error, single.Error);
                    EXPECT_EQ(parallel.ErrorRecord, single.ErrorRecord);
                    EXPECT_EQ(parallel.Result, single.Result);
                }
            }
        }
    }
};

struct TExport {
    const char* Name;
    std::string Text;
};

void PrintTo(const TExport& export_, std::ostream* out) {
    *out << export_.Name;
}

class ParallelExportTest : public ParallelRecordsTest,
                           public ::testing::WithParamInterface<TExport> {};

TEST_P(ParallelExportTest, GivesWhatASingleThreadGives) {
    ExpectSameEverywhere(Write("in.txt", GetParam().Text));
}

const std::string kGood = "1 a=1\n2 b='x'\n*****\n1 a=2\n3 c=NULL\n*****\n";

INSTANTIATE_TEST_SUITE_P(
    Exports, ParallelExportTest,
    ::testing::Values(
        // A refused line in a later chunk with good records after it: the first one in input
        // order stops the run, and rejects keep their order.
        TExport{"refused lines among good records",
                kGood + kGood + "1 a=3\n2 b=NOW()\n*****\n" + kGood + "1 d='open\n*****\n" + kGood},
        TExport{"a record longer than the chunks", kGood + "1 a=1\n2 b='" + std::string(300, 'x') +
                                                       "'\n3 c='y'\n4 d=4\n*****\n" + kGood},
        TExport{"line ends of every kind",
                "1 a=1\r\n2 b='x'\r\n*****\r\n1 a=2\r3 c=3\r*****\r\r\n1 a=3\n\r2 b='y'\r\n"},
        TExport{"no line break at the end", kGood + "1 a=9\n2 b='last'"},
        TExport{"a separator without a line break at the end", kGood + "1 a=9\n*****"},
        TExport{"empty records and blank lines",
                "\n\n*****\n*****\n" + kGood + "\n\n   \n*****\n\n" + kGood + "*****\n\n"},
        TExport{"separators with tokens and white space",
                "1 a=1\n#1 *****\n1 a=2\n2 b='x'  \t\n* \n1 a=3\n*****   \n1 a=4\n"},
        TExport{"a NUL byte at a line's start", kGood + kGood + "\0"s + "1 a=5\n*****\n"},
        TExport{"a NUL byte within a line", kGood + "1 a=5\n2 b='x\0y'\n*****\n"s + kGood},
        TExport{"a byte order mark", "\xEF\xBB\xBF" + kGood + kGood},
        TExport{"column names that are not UTF-8",
                kGood + "1 \xC0\xE1=1\n*****\n" + kGood + "1 \xC0\xE1=2\n2 \xFF=3\n*****\n"},
        TExport{"repeated columns and quoted names",
                kGood + "1 a=1\n2 a=2\n3 `select`='s'\n*****\n1 select=1\n2 a=2\n*****\n" + kGood},
        TExport{"names the server refuses", kGood + "1 a b=1\n*****\n" + kGood},
        TExport{"only blank lines", "\n\r\n\n"}, TExport{"empty", ""}),
    CaseName());

// An export of a few hundred records of varied columns, order and line ends, with refused lines,
// repeated columns and empty records here and there.
std::string VariedExport() {
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t below) {
        state = state * 1103515245U + 12345U;
        return (state >> 16) % below;
    };
    const char* const names[] = {"f001", "f200a", "f210c", "f606a", "select", "f700a", "f_x"};
    const char* const values[] = {"'text'", "12",   "NULL",     "'O\\'Brien'", "''",
                                  "-3.5",   "TRUE", "'a\\\\b'", "NOW()",       "'open"};
    const char* const breaks[] = {"\n", "\r\n", "\r"};
    std::string text;
    for (int record = 0; record < 400; ++record) {
        const char* lineBreak = breaks[next(8) == 0 ? 1 + next(2) : 0];
        const std::uint32_t fields = next(6);
        for (std::uint32_t field = 0; field < fields; ++field) {
            // Mostly good values; a refused one (NOW(), an open quote) now and then.
            const std::uint32_t value = next(40) == 0 ? 8 + next(2) : next(8);
            text +=
                std::to_string(field + 1) + " " + names[next(7)] + "=" + values[value] + lineBreak;
        }
        text += next(10) == 0 ? lineBreak : "*****"s + lineBreak;
    }
    return text;
}

TEST_F(ParallelRecordsTest, AVariedExportGivesWhatASingleThreadGives) {
    ExpectSameEverywhere(Write("in.txt", VariedExport()));
}

TEST_F(ParallelRecordsTest, TheCorpusGivesWhatASingleThreadGives) {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {QUENLO_TEST_DATA "/russian", QUENLO_TEST_DATA "/charsets"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".txt") {
                files.push_back(entry.path());
            }
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(QUENLO_EXAMPLES)) {
        if (entry.path().extension() == ".txt") {
            files.push_back(entry.path());
        }
    }
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        ExpectSameEverywhere(file.string());
    }
}

// A record of some 3 MiB, longer than the blocks the export is read in, its line ends of every
// kind: its end is looked for block after block.
std::string RecordLongerThanABlock() {
    const char* const breaks[] = {"\n", "\r\n", "\r"};
    std::string text;
    for (int line = 0; line < 3000; ++line) {
        text += std::to_string(line + 1) + " f" + std::to_string(line) + "='" +
                std::string(1000, 'x') + "'" + breaks[line % 3];
    }
    return text + "*****\r";
}

TEST_F(ParallelRecordsTest, ARecordLongerThanTheBlocksReadGivesWhatASingleThreadGives) {
    const std::string input = Write("in.txt", kGood + RecordLongerThanABlock() + kGood +
                                                  RecordLongerThanABlock() + "\n" + kGood);
    // While a thread converts such a record, a slow build's run waits for it and repeats its
    // last report, as a single thread does while it waits for the disk.
    const auto once = [](TRunSeen seen) {
        seen.Reports.erase(std::unique(seen.Reports.begin(), seen.Reports.end()),
                           seen.Reports.end());
        return seen;
    };
    for (const TWay& way : kWays) {
        SCOPED_TRACE(way.Name);
        const TRunSeen single = once(Run(input, way, 0, 0));
        for (const std::size_t chunk : {1U, 1000U, 100000U}) {
            EXPECT_EQ(once(Run(input, way, 3, chunk)), single) << "chunks of " << chunk;
        }
    }
}

// A stop asked at any report keeps what a single thread keeps, and reports as it does.
TEST_F(ParallelRecordsTest, AStopAtAnyReportKeepsWhatASingleThreadKeeps) {
    std::string text;
    for (int record = 1; record <= 40; ++record) {
        text += "1 a=" + std::to_string(record) + "\n2 b='x'\n" +
                (record % 7 == 0 ? "3 c=NOW()\n" : "") + "*****\n";
    }
    const std::string input = Write("in.txt", text);
    const TWay& way = kWays[1];
    for (std::size_t stopAt = 1; stopAt <= 45; ++stopAt) {
        SCOPED_TRACE("stop at report " + std::to_string(stopAt));
        const TRunSeen single = Run(input, way, 0, 0, stopAt);
        for (const std::size_t chunk : {1U, 40U, 150U}) {
            EXPECT_EQ(Run(input, way, 3, chunk, stopAt), single) << "chunks of " << chunk;
        }
    }
}

// An export rewritten in place, at the same size and time, is told by the second reading of a
// run that creates the table once that reading reaches its end. A stop answered before, at the
// first report that may stop, ends the run as on a single thread: the threads read ahead of the
// records handed on, and what they read past the stop must not fail the run.
TEST_F(ParallelRecordsTest, AStopBeforeAChangeFarAheadEndsTheRunAsOnASingleThread) {
    const std::string record = "1 a=1\n*****\n";
    const std::string longRecord = "1 b='" + std::string(std::size_t{6} << 20, 'x') + "'\n*****\n";
    std::vector<std::string> outcomes;
    for (const unsigned threads : {0U, 3U}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const std::string input = Write("in.txt", record + record + longRecord + record);
        const auto time = std::filesystem::last_write_time(input);
        TDQuenlo converter;
        converter.RUSMARCFileName = input;
        converter.MySQLFileName = Path("out.sql").string();
        converter.TableName = "t";
        converter.CreateTable = true;
        converter.ConvertThreads = threads;
        bool changed = false;
        converter.OnProcess = [&](std::int64_t, std::int64_t) {
            if (!changed) {
                // The types were read, too few lines for a report: the second reading begins,
                // and the export's end is rewritten.
                std::FILE* file = std::fopen(input.c_str(), "r+b");
                std::fseek(file, -20, SEEK_END);
                std::fputs("y", file);
                std::fclose(file);
                std::filesystem::last_write_time(input, time);
                changed = true;
            }
            return changed;
        };
        std::string outcome;
        try {
            converter.Convert();
            outcome = std::to_string(converter.Result().Records) +
                      " records: " + ReadAll(Path("out.sql"));
        } catch (const EQuenloError& error) {
            outcome = error.what();
        }
        outcomes.push_back(outcome);
    }
    ASSERT_EQ(outcomes.size(), 2U);
    EXPECT_TRUE(outcomes[0].starts_with("1 records: ")) << outcomes[0];
    EXPECT_EQ(outcomes[1], outcomes[0]);
}

// A cancel ends the run at the next block read, as on a single thread: the same error, and the
// script that was there stays.
TEST_F(ParallelRecordsTest, ACancelEndsTheRunAsOnASingleThread) {
    std::string text;
    while (text.size() < (std::size_t{4} << 20)) {
        text += "1 a=" + std::to_string(text.size()) + "\n2 b='some text'\n*****\n";
    }
    const std::string input = Write("in.txt", text);
    std::vector<std::string> errors;
    for (const unsigned threads : {0U, 3U}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        WriteAll(Path("out.sql"), "old");
        TDQuenlo converter;
        converter.RUSMARCFileName = input;
        converter.MySQLFileName = Path("out.sql").string();
        converter.TableName = "t";
        converter.ConvertThreads = threads;
        int reports = 0;
        converter.OnProcess = [&](std::int64_t, std::int64_t) {
            if (++reports == 5) {
                converter.Cancel();
            }
            return false;
        };
        try {
            converter.Convert();
            ADD_FAILURE() << "the run went to its end";
        } catch (const EQuenloError& error) {
            errors.emplace_back(error.what());
        }
        EXPECT_EQ(ReadAll(Path("out.sql")), "old");
    }
    ASSERT_EQ(errors.size(), 2U);
    EXPECT_EQ(errors[1], errors[0]);
}

} // namespace
