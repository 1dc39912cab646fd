// What files do where POSIX rules them: permission bits and groups, symbolic links, descriptor
// names and named pipes.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "TestFiles.h"
#include "quenlo/DQuenlo.h"

using namespace quenlo;

namespace {

namespace fs = std::filesystem;

// A replaced script keeps its permission bits and group: a private script stays private.
TEST_F(FileTest, ReplacedScriptKeepsItsPermissionsAndGroup) {
    const std::string input = Write("in.txt", "1 a=1\n");
    // Root may hand the file to another group; others keep their own.
    const gid_t group = geteuid() == 0 ? 1 : getegid();
    for (mode_t mode : {0600U, 0640U, 0755U, 0604U}) {
        SCOPED_TRACE(mode);
        const std::string script = Write("out.sql", "-- the old script\r\n");
        ASSERT_EQ(chmod(script.c_str(), mode), 0);
        ASSERT_EQ(chown(script.c_str(), static_cast<uid_t>(-1), group), 0);
        EXPECT_EQ(ConvertError(input, script), "");
        struct stat status {};
        ASSERT_EQ(stat(script.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_EQ(status.st_gid, group);
        EXPECT_EQ(ReadAll(script), "INSERT INTO t\r\n  SET a=1;\r\n");
    }
}

// A link is written through also when its target does not exist yet, as cp does: the link stays
// and the file it names is made. A loop of links is refused with the system's reason.
TEST_F(FileTest, LinksAreFollowedToTargetsNotMadeYet) {
    const std::string input = Write("in.txt", "1 a=1\n");
    fs::create_directory(Path("scripts"));
    fs::create_symlink("scripts/new.sql", Path("relative.sql"));
    fs::create_symlink(Path("scripts/other.sql"), Path("absolute.sql"));
    fs::create_symlink("relative.sql", Path("chain.sql"));
    for (const char* link : {"relative.sql", "absolute.sql", "chain.sql"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(ConvertError(input, Path(link).string()), "");
        EXPECT_TRUE(fs::is_symlink(Path(link)));
        EXPECT_EQ(ReadAll(Path(link)), "INSERT INTO t\r\n  SET a=1;\r\n");
    }
    EXPECT_EQ(ListingOf(Path("scripts")), "new.sql other.sql");

    fs::create_symlink("loop2.sql", Path("loop1.sql"));
    fs::create_symlink("loop1.sql", Path("loop2.sql"));
    EXPECT_EQ(ConvertError(input, Path("loop1.sql").string()),
              "Cannot create file \"" + Path("loop1.sql").string() +
                  "\". Too many levels of symbolic links");
}

// /dev/stdout, /dev/fd/N and the like name a descriptor the program holds, such as a shell's
// >(...): the script goes to that descriptor, as to a stream, and a file opened for appending
// is appended to rather than replaced.
TEST_F(FileTest, DescriptorNamesWriteToTheDescriptor) {
    const std::string input = Write("in.txt", "1 a=1\n");
    for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
        SCOPED_TRACE(folder);
        const std::string target = Write("appended.sql", "-- kept\r\n");
        const int descriptor = open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(ConvertError(input, folder + std::to_string(descriptor)), "");
        close(descriptor);
        EXPECT_EQ(ReadAll(target), "-- kept\r\nINSERT INTO t\r\n  SET a=1;\r\n");
    }
    EXPECT_EQ(ConvertError(input, "/dev/fd/987"),
              "Cannot create file \"/dev/fd/987\". Bad file descriptor");
    EXPECT_EQ(Listing(), "appended.sql in.txt");
}

using TReports = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Max is estimated from the file's size and the bytes per line so far, never below Position,
// until the end of the input is reached; it is exact from then on. A pipe has no size: its Max
// is -1 until the end.
// A stream with no descriptor behind it, such as one in memory, takes the script as any stream
// does: there is nothing to wait on for room, and waiting for it held the run for ever.
TEST_F(FileTest, ScriptCanGoToAStreamInMemory) {
    char* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* memory = open_memstream(&bytes, &length);
    ASSERT_NE(memory, nullptr);
    TDQuenlo converter;
    converter.RUSMARCFileName = Write("in.txt", "1 a='O'Brien'\n");
    converter.MySQLFileName = "memory";
    converter.TableName = "t";
    converter.OutputStream = memory;
    EXPECT_EQ(converter.Convert(), 0);
    std::fclose(memory);
    EXPECT_EQ(std::string(bytes, length), "INSERT INTO t\r\n  SET a='O\\'Brien';\r\n");
    std::free(bytes);
}

TEST_F(FileTest, MaxIsEstimatedUntilTheEndAndExactThere) {
    struct {
        const char* Name;
        bool Pipe;
        std::string Text;
        TReports Expected;
    } cases[] = {
        // Records of even lines: the estimate is right from the first record on, held at Position
        // when the last record is read but the end not yet seen.
        {"even lines",
         false,
         "1 a=1\n*****\n1 a=2\n*****\n1 a=3\n*****\n",
         {{0, 35}, {2, 5}, {4, 5}, {6, 6}, {6, 5}}},
        // A long last record: the estimate stays at Position until the end says otherwise.
        {"long last record",
         false,
         "1 a=1\n*****\n1 a=2\n2 b='" + std::string(100, 'x') + "'\n",
         {{0, 124}, {2, 20}, {4, 3}, {4, 3}}},
        {"pipe", true, "1 a=1\n*****\n1 a=2\n", {{0, -1}, {2, -1}, {3, 2}, {3, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string input = Path("in.fifo").string();
        std::thread writer;
        if (c.Pipe) {
            ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
            writer = std::thread([&input, &c] { WriteAll(input, c.Text); });
        } else {
            input = Write("in.txt", c.Text);
        }
        TDQuenlo converter;
        converter.RUSMARCFileName = input;
        converter.MySQLFileName = Path("out.sql").string();
        converter.TableName = "t";
        TReports reports;
        converter.OnProcess = [&reports](std::int64_t position, std::int64_t max) {
            reports.emplace_back(position, max);
            return false;
        };
        EXPECT_EQ(converter.Convert(), 0);
        if (writer.joinable()) {
            writer.join();
        }
        EXPECT_EQ(reports, c.Expected);
        EXPECT_EQ(converter.LineCount(), reports.back().second + 1);
        std::filesystem::remove(input);
    }
}

// An input that comes slowly, as from a cold disk or a network share: a pipe whose writer falls
// silent. Reports must go on while the converter waits for it, so that the owner can repaint and
// answer a stop, and a stop answered then must end the run without more input.
class TSilentWriter {
public:
    // Writes head, falls silent until Speak() (or a long while), then writes tail and closes.
    TSilentWriter(std::string path, std::string head, std::string tail)
        : FThread([this, path = std::move(path), head = std::move(head), tail = std::move(tail)] {
              // A stopped run closes the pipe, maybe before the tail is written: the write then
              // fails with EPIPE instead of killing the test.
              sigset_t pipeSignal;
              sigemptyset(&pipeSignal);
              sigaddset(&pipeSignal, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
              std::FILE* pipe = std::fopen(path.c_str(), "wb");
              std::fwrite(head.data(), 1, head.size(), pipe);
              std::fflush(pipe);
              std::unique_lock lock(FMutex);
              FSilent = true;
              FTimedOut =
                  !FChanged.wait_for(lock, std::chrono::seconds(30), [this] { return FSpoken; });
              FSilent = false;
              lock.unlock();
              std::fwrite(tail.data(), 1, tail.size(), pipe);
              std::fclose(pipe);
          }) {}
    ~TSilentWriter() {
        Speak();
        if (FThread.joinable()) {
            FThread.join();
        }
    }
    bool Silent() {
        std::lock_guard lock(FMutex);
        return FSilent;
    }
    void Speak() {
        std::lock_guard lock(FMutex);
        FSpoken = true;
        FChanged.notify_all();
    }
    bool TimedOut() {
        if (FThread.joinable()) {
            FThread.join();
        }
        return FTimedOut;
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FSilent = false;
    bool FSpoken = false;
    bool FTimedOut = false;
    std::thread FThread;
};

TEST_F(FileTest, ReportsGoOnWhileTheInputIsSilentAndAStopEndsTheRun) {
    const std::string records = "1 a=1\n*****\n1 a=2\n*****\n1 a=3\n*****\n";
    struct {
        const char* Name;
        std::string Head; // what comes before the silence
        std::int64_t HeadLines;
        std::int64_t Kept; // records in the script
    } cases[] = {
        // Reports 1 and 2 cannot stop the run: a stop asked for while the first record is
        // awaited is answered after the second one arrives, and keeps the first one.
        {"silent from the start", "", 0, 1},
        // Stopped while the fourth record is awaited: the three before it are kept.
        {"silent after three records", records, 6, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string input = Path("in.fifo").string();
        ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
        auto writer = std::make_unique<TSilentWriter>(input, c.Head, records + "1 a=4\n");
        TDQuenlo converter;
        converter.RUSMARCFileName = input;
        converter.MySQLFileName = Path("out.sql").string();
        converter.TableName = "t";
        // Reports while the writer is silent and everything before the silence has been read,
        // from the one that read it on: a stop is asked for at the second of them.
        int reportsWhileSilent = 0;
        converter.OnProcess = [&](std::int64_t position, std::int64_t) {
            if (writer->Silent() && position == c.HeadLines) {
                ++reportsWhileSilent;
            }
            if (reportsWhileSilent >= 2) {
                writer->Speak();
                return true;
            }
            return false;
        };
        EXPECT_EQ(converter.Convert(), 0);
        EXPECT_FALSE(writer->TimedOut()) << "no report came while the input was silent";
        EXPECT_GE(reportsWhileSilent, 2);
        EXPECT_EQ(converter.RecordCount(), c.Kept);
        std::string expected;
        for (int k = 1; k <= c.Kept; ++k) {
            expected += "INSERT INTO t\r\n  SET a=" + std::to_string(k) + ";\r\n";
        }
        EXPECT_EQ(ReadAll(Path("out.sql")), expected);
        writer.reset();
        std::filesystem::remove(input);
    }
}

} // namespace
