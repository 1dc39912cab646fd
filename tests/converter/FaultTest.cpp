// Faults from outside the converter: files that cannot be read or written, a full disk, a
// read-only folder, the input being the output, a stop at any report. Whatever goes wrong, the
// user gets an error naming the file, an existing script stays as it was and no temporary file
// ("<script>.<8 hex>.tmp") is left behind.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "quenlo/DQuenlo.h"
#include "quenlo/OutputFile.h"

using namespace quenlo;

namespace {

namespace fs = std::filesystem;

// n records of one quoted field each, about size bytes of value a record.
std::string Records(int n, std::size_t size) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += "200 a='" + std::to_string(i) + std::string(size, 'x') + "'\n*****\n";
    }
    return text;
}

// A tmpfs of its own, for a full disk or a read-only folder; unmounted when it goes.
class TTmpfs {
public:
    TTmpfs(const fs::path& where, const std::string& options) : FWhere(where) {
        fs::create_directories(where);
        FMounted = mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
        FError = errno;
    }
    ~TTmpfs() {
        if (FMounted) {
            umount2(FWhere.c_str(), MNT_DETACH);
        }
    }
    TTmpfs(const TTmpfs&) = delete;
    TTmpfs& operator=(const TTmpfs&) = delete;

    bool Mounted() const { return FMounted; }
    std::string Why() const { return std::strerror(FError); }
    bool MakeReadOnly() {
        return mount("tmpfs", FWhere.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    fs::path FWhere;
    bool FMounted = false;
    int FError = 0;
};

class FaultTest : public TempDirTest {
protected:
    // Runs a conversion and returns the error's text, or "" when it went through.
    static std::string ConvertError(TDQuenlo& converter) {
        try {
            EXPECT_EQ(converter.Convert(), 0);
        } catch (const EQuenloError& error) {
            return error.what();
        }
        return "";
    }
    static std::string ConvertError(const std::string& input, const std::string& output) {
        TDQuenlo converter;
        converter.RUSMARCFileName = input;
        converter.MySQLFileName = output;
        converter.TableName = "books";
        return ConvertError(converter);
    }
};

TEST_F(FaultTest, FailedRunsNameTheFileKeepTheOldScriptAndLeaveNoTemporaryFile) {
    const std::string input = Write("in.txt", Records(3, 10));
    const std::string script = Write("out.sql", "-- the old script\r\n");
    fs::create_directory(Path("folder"));
    const std::string folder = Path("folder").string();
    const std::string missing = Path("missing.txt").string();
    const std::string noFolder = Path("no/such/out.sql").string();
    const std::string refused = Write("refused.txt", Records(3, 10) + "1 a=1; DROP TABLE books\n");
    const bool root = geteuid() == 0;
    if (!root) {
        Write("unreadable.txt", Records(1, 1));
        fs::permissions(Path("unreadable.txt"), fs::perms::none);
        fs::create_directory(Path("readonly"));
        WriteAll(Path("readonly/out.sql"), "-- the old script\r\n");
        fs::permissions(Path("readonly"), fs::perms::owner_read | fs::perms::owner_exec);
    }
    struct {
        const char* Name;
        std::string Input, Output, Message;
        bool NeedsNonRoot = false; // permissions do not stop root
    } cases[] = {
        {"input missing", missing, script,
         "Cannot open file \"" + missing + "\". No such file or directory"},
        {"input a folder", folder, script, "Cannot open file \"" + folder + "\". Is a directory"},
        {"input unreadable", Path("unreadable.txt").string(), script,
         "Cannot open file \"" + Path("unreadable.txt").string() + "\". Permission denied", true},
        {"output folder missing", input, noFolder,
         "Cannot create file \"" + noFolder + "\". No such file or directory"},
        {"output folder read-only", input, Path("readonly/out.sql").string(),
         "Cannot create file \"" + Path("readonly/out.sql").string() + "\". Permission denied",
         true},
        {"output a folder", input, folder, "Cannot create file \"" + folder + "\". Is a directory"},
        {"refused line", refused, script,
         "Cannot convert file \"" + refused +
             "\". Line 7: not a quoted string, number, NULL, TRUE "
             "or FALSE: 1 a=1; DROP TABLE books"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.NeedsNonRoot && root) {
            continue; // covered for root by the read-only mount below
        }
        EXPECT_EQ(ConvertError(c.Input, c.Output), c.Message);
        EXPECT_EQ(ReadAll(script), "-- the old script\r\n");
    }
    EXPECT_EQ(ListingOf(Path("folder")), "");
    if (!root) {
        EXPECT_EQ(ListingOf(Path("readonly")), "out.sql");
        EXPECT_EQ(ReadAll(Path("readonly/out.sql")), "-- the old script\r\n");
        fs::permissions(Path("readonly"), fs::perms::owner_all);
    }
    EXPECT_EQ(Listing(), root ? "folder in.txt out.sql refused.txt"
                              : "folder in.txt out.sql readonly refused.txt unreadable.txt");
}

TEST_F(FaultTest, ReadOnlyFileSystemKeepsTheOldScript) {
    TTmpfs disk(Path("disk"), "size=1m");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Why();
    }
    WriteAll(Path("disk/out.sql"), "-- the old script\r\n");
    ASSERT_TRUE(disk.MakeReadOnly());
    const std::string script = Path("disk/out.sql").string();
    EXPECT_EQ(ConvertError(Write("in.txt", Records(3, 10)), script),
              "Cannot create file \"" + script + "\". Read-only file system");
    EXPECT_EQ(ReadAll(script), "-- the old script\r\n");
    EXPECT_EQ(ListingOf(Path("disk")), "out.sql");
}

// A disk that fills up while the script is written, and one with no room for a new file at all;
// the scripts are small enough to go out in one piece at the end, or large enough to go out in
// many while the run goes on.
TEST_F(FaultTest, FullDiskFailsTheRunAndKeepsTheOldScript) {
    struct {
        const char* Name;
        const char* Options;
        int Records;
        const char* Message;
    } cases[] = {
        {"fills up at the end", "size=64k", 2000, "Cannot write file"},
        {"fills up during the run", "size=64k", 40000, "Cannot write file"},
        {"no room for a file", "size=1m,nr_inodes=2", 3, "Cannot create file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTmpfs disk(Path("disk"), c.Options);
        if (!disk.Mounted()) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Why()
                         << "; FullStreamFailsTheRun covers a full disk";
        }
        const std::string script = Path("disk/out.sql").string();
        WriteAll(script, "-- the old script\r\n");
        EXPECT_EQ(ConvertError(Write("in.txt", Records(c.Records, 100)), script),
                  std::string(c.Message) + " \"" + script + "\". No space left on device");
        EXPECT_EQ(ReadAll(script), "-- the old script\r\n");
        EXPECT_EQ(ListingOf(Path("disk")), "out.sql");
    }
}

// /dev/full answers every write with ENOSPC: a full disk anywhere.
TEST_F(FaultTest, FullStreamFailsTheRun) {
    for (int records : {3, 40000}) {
        SCOPED_TRACE(std::to_string(records) + " records");
        std::FILE* full = std::fopen("/dev/full", "wb");
        if (full == nullptr) {
            GTEST_SKIP() << "no /dev/full here";
        }
        TDQuenlo converter;
        converter.RUSMARCFileName = Write("in.txt", Records(records, 100));
        converter.MySQLFileName = "standard output";
        converter.TableName = "books";
        converter.OutputStream = full;
        EXPECT_EQ(ConvertError(converter),
                  "Cannot write file \"standard output\". No space left on device");
        std::fclose(full);
    }
}

// An input that changes while it is read would give a script of part of its records, or of
// records it never held as a whole: it is cut short, grows, is rewritten in place at the same
// size, or another file takes its name. The run fails and writes nothing.
TEST_F(FaultTest, InputChangedDuringTheRunFailsAndWritesNothing) {
    const std::string records = Records(40000, 100); // several read blocks
    struct {
        const char* Name;
        std::function<void(const std::string&)> Change;
    } cases[] = {
        {"cut short", [](const std::string& name) { fs::resize_file(name, 1000); }},
        {"grown",
         [](const std::string& name) {
             std::FILE* file = std::fopen(name.c_str(), "ab");
             std::fputs("200 a='appended'\n", file);
             std::fclose(file);
         }},
        {"rewritten in place",
         [](const std::string& name) {
             std::FILE* file = std::fopen(name.c_str(), "r+b");
             std::fputs("200 a='9", file);
             std::fclose(file);
         }},
        {"replaced",
         [&records](const std::string& name) {
             WriteAll(name + ".new", records);
             fs::rename(name + ".new", name);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string input = Write("in.txt", records);
        // An old time, so that a change within the same clock tick still shows.
        fs::last_write_time(input, fs::file_time_type::clock::now() - std::chrono::hours(1));
        const std::string script = Write("out.sql", "-- the old script\r\n");
        TDQuenlo converter;
        converter.RUSMARCFileName = input;
        converter.MySQLFileName = script;
        converter.TableName = "books";
        bool changed = false;
        converter.OnProcess = [&](std::int64_t, std::int64_t) {
            if (!changed) {
                c.Change(input);
                changed = true;
            }
            return false;
        };
        EXPECT_EQ(ConvertError(converter),
                  "Cannot read file \"" + input + "\". It changed while it was being read");
        EXPECT_EQ(ReadAll(script), "-- the old script\r\n");
        EXPECT_EQ(Listing(), "in.txt out.sql");
    }
}

// A line refused in a file that changed during the run may be the change's work, half old and
// half new: the change is reported, not the line.
TEST_F(FaultTest, RefusedLineOfAChangedInputReportsTheChange) {
    const std::string input = Write("in.txt", "200 a='x'\n200 b='broken\n");
    fs::last_write_time(input, fs::file_time_type::clock::now() - std::chrono::hours(1));
    TDQuenlo converter;
    converter.RUSMARCFileName = input;
    converter.MySQLFileName = Path("out.sql").string();
    converter.TableName = "books";
    converter.OnProcess = [&input](std::int64_t, std::int64_t) {
        std::FILE* file = std::fopen(input.c_str(), "ab");
        std::fputs("'\n", file);
        std::fclose(file);
        return false;
    };
    EXPECT_EQ(ConvertError(converter),
              "Cannot read file \"" + input + "\". It changed while it was being read");
    EXPECT_EQ(Listing(), "in.txt");
}

// A spool for a stream fills its folder, $TMPDIR: the message names that folder.
TEST_F(FaultTest, FullSpoolFolderIsNamed) {
    TTmpfs disk(Path("disk"), "size=64k");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Why();
    }
    const char* old = std::getenv("TMPDIR");
    const std::string kept = old != nullptr ? old : "";
    setenv("TMPDIR", Path("disk").c_str(), 1);
    std::FILE* sink = std::fopen("/dev/null", "wb");
    TDQuenlo converter;
    converter.RUSMARCFileName = Write("in.txt", Records(2000, 100));
    converter.MySQLFileName = "standard output";
    converter.TableName = "books";
    converter.OutputStream = sink;
    EXPECT_EQ(ConvertError(converter), "Cannot write a spool file in folder \"" +
                                           Path("disk").string() +
                                           "\" for \"standard output\". No space left on device");
    std::fclose(sink);
    if (old != nullptr) {
        setenv("TMPDIR", kept.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_EQ(ListingOf(Path("disk")), "");
}

// A file committed with the script that cannot be written (a full device) keeps the script from
// being put in place.
TEST_F(FaultTest, CompanionFileFailingKeepsTheOldScript) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    TOutputFile companion;
    companion.Create("/dev/full");
    companion.Write(std::string_view("1 a=x\n*****\n"));
    const std::string script = Write("out.sql", "-- the old script\r\n");
    TDQuenlo converter;
    converter.RUSMARCFileName = Write("in.txt", Records(3, 10));
    converter.MySQLFileName = script;
    converter.TableName = "books";
    converter.CommitWith = &companion;
    EXPECT_EQ(ConvertError(converter), "Cannot write file \"/dev/full\". No space left on device");
    EXPECT_EQ(ReadAll(script), "-- the old script\r\n");
    EXPECT_EQ(Listing(), "in.txt out.sql");
}

// The script goes to a temporary file and replaces the input only at the end, so the input can
// be read to its end whatever its size and however its name is spelled. A refused input stays.
TEST_F(FaultTest, InputMayBeTheOutputHoweverItIsNamed) {
    const std::string small = Records(3, 10);
    const std::string large = Records(30000, 100); // several read blocks and written pieces
    std::string expected;
    {
        const std::string copy = Write("copy.txt", large);
        ASSERT_EQ(ConvertError(copy, Path("copy.sql").string()), "");
        expected = ReadAll(Path("copy.sql"));
        fs::remove(copy);
        fs::remove(Path("copy.sql"));
    }
    auto cwd = fs::current_path();
    fs::current_path(FDir);
    EXPECT_EQ(ConvertError(Write("same.txt", large), "./same.txt"), "");
    fs::current_path(cwd);
    EXPECT_EQ(ReadAll(Path("same.txt")), expected);

    Write("linked.txt", large);
    fs::create_hard_link(Path("linked.txt"), Path("link.txt"));
    EXPECT_EQ(ConvertError(Path("link.txt").string(), Path("linked.txt").string()), "");
    EXPECT_EQ(ReadAll(Path("linked.txt")), expected);
    EXPECT_EQ(ReadAll(Path("link.txt")), large); // the other name keeps the export

    const std::string refused = small + "1 a='x' OR 1=1\n";
    const std::string file = Write("refused.txt", refused);
    EXPECT_NE(ConvertError(file, file), "");
    EXPECT_EQ(ReadAll(file), refused);
    EXPECT_EQ(Listing(), "link.txt linked.txt refused.txt same.txt");
}

// Answers true at one report only, as a stop asked for and answered once.
struct TStopAt {
    int At;
    int Reports = 0;
    bool operator()(std::int64_t, std::int64_t) { return ++Reports == At; }
};

// A run of four records with empty records among them, stopped at each report in turn. Reports
// 1 (after loading) and 2 (after the first record was read) cannot stop the run; a stop answered
// at report k + 2, made after record k was written, leaves exactly k records, in file and stream
// alike.
TEST_F(FaultTest, StopAtEveryReportLeavesTheRecordsTheRuleSays) {
    const std::string input = "1 a=1\n*****\n\n1 a='2'\n2 b=2\n*****\n*****\n1 a=3\n\n\n1 a=4";
    const std::string head = "USE lib;\r\n";
    const std::string records[] = {
        "INSERT INTO books\r\n  SET a=1;\r\n",
        "INSERT INTO books\r\n  SET a='2', b=2;\r\n",
        "INSERT INTO books\r\n  SET a=3;\r\n",
        "INSERT INTO books\r\n  SET a=4;\r\n",
    };
    const int total = 4;
    for (bool stream : {false, true}) {
        for (int at = 1; at <= total + 3; ++at) {
            SCOPED_TRACE((stream ? "stream, stop at report " : "file, stop at report ") +
                         std::to_string(at));
            TStopAt stop{at};
            TDQuenlo converter;
            converter.RUSMARCFileName = Write("in.txt", input);
            converter.MySQLFileName = Path("out.sql").string();
            converter.DatabaseName = "lib";
            converter.TableName = "books";
            converter.OnProcess = std::ref(stop);
            std::FILE* memory = stream ? std::tmpfile() : nullptr;
            converter.OutputStream = memory;
            ASSERT_EQ(ConvertError(converter), "");
            const int kept = at <= 2 ? total : std::min(at - 2, total);
            EXPECT_EQ(converter.RecordCount(), kept);
            EXPECT_EQ(stop.Reports, at > 2 && at - 2 < total ? at : total + 2);
            std::string expected = head;
            for (int k = 0; k < kept; ++k) {
                expected += records[k];
            }
            std::string script;
            if (stream) {
                std::rewind(memory);
                char buffer[4096];
                script.assign(buffer, std::fread(buffer, 1, sizeof buffer, memory));
                std::fclose(memory);
            } else {
                script = ReadAll(Path("out.sql"));
                fs::remove(Path("out.sql"));
            }
            EXPECT_EQ(script, expected);
            EXPECT_EQ(Listing(), "in.txt");
        }
    }
}

// A stream gets the script only once it is complete: a line refused after megabytes of good
// records must leave nothing in it, or `quenlo-convert ... - | mysql` would load those records.
TEST_F(FaultTest, RefusedInputWritesNothingToAStreamEvenAfterAMegabyte) {
    TDQuenlo converter;
    converter.RUSMARCFileName = Write("in.txt", Records(20000, 100) + "1 a=1; DROP TABLE books\n");
    converter.MySQLFileName = "standard output";
    converter.TableName = "books";
    std::FILE* memory = std::tmpfile();
    ASSERT_NE(memory, nullptr);
    converter.OutputStream = memory;
    EXPECT_THROW(converter.Convert(), ERefusedLine);
    std::fflush(memory);
    EXPECT_EQ(std::ftell(memory), 0) << "bytes written before the refusal";
    std::fclose(memory);
}

// The script must not replace a device named as the output (say /dev/null, to check an export)
// by a regular file, as a rename over it would when the converter runs as root. A device node of
// the test's own stands in for /dev/null.
TEST_F(FaultTest, DeviceNamedAsTheOutputIsNotReplaced) {
    const fs::path device = Path("null");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    }
    ConvertError(Write("in.txt", Records(3, 10)), device.string());
    EXPECT_TRUE(fs::is_character_file(device)) << "the device was replaced";
    EXPECT_EQ(Listing(), "in.txt null");
}

// A link named as the output is written through: the link stays, its target gets the script, and
// a failed run leaves the target as it was.
TEST_F(FaultTest, LinkNamedAsTheOutputIsWrittenThrough) {
    fs::create_directory(Path("scripts"));
    WriteAll(Path("scripts/books.sql"), "-- the old script\r\n");
    fs::create_symlink("scripts/books.sql", Path("link.sql"));
    const std::string link = Path("link.sql").string();
    EXPECT_NE(ConvertError(Write("bad.txt", "1 a='x' OR 1=1\n"), link), "");
    EXPECT_EQ(ReadAll(Path("scripts/books.sql")), "-- the old script\r\n");
    EXPECT_EQ(ConvertError(Write("in.txt", "1 a='x'\n"), link), "");
    EXPECT_TRUE(fs::is_symlink(Path("link.sql")));
    EXPECT_EQ(ReadAll(Path("scripts/books.sql")), "INSERT INTO books\r\n  SET a='x';\r\n");
    EXPECT_EQ(ListingOf(Path("scripts")), "books.sql");
    EXPECT_EQ(Listing(), "bad.txt in.txt link.sql scripts");
}

} // namespace
