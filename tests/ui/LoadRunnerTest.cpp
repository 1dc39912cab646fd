// The loading window's runner against a real server, which load-runner-test.sh starts and names
// in the environment: QUENLO_TEST_PORT (TCP on 127.0.0.1, user "loader" with the password
// "load secret", all rights on the database lib), QUENLO_TEST_SOCKET (root, no password),
// QUENLO_TEST_WORK (a folder for files), QUENLO_TEST_CA and QUENLO_TEST_OTHER_CA (the CA of the
// server's certificate and another), QUENLO_CONVERT (the command line, to compare with).
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <mysql.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LoadRunner.h"

namespace {

// While it is set, every block freed is looked at for it: a copy of the password freed without
// being overwritten stays in the heap, for whatever reads the process's memory later.
std::atomic<const char*> gWatchedSecret{nullptr};
// Atomic, as a block can be freed on any thread while the test's thread clears and reads this
// flag. Once set it stays set until the next case clears it.
std::atomic<bool> gSecretFreed{false};

// Must run before the block goes back to free, since its bytes may not be read afterwards. It
// allocates nothing itself, so it cannot call itself again through operator delete.
void LookAtFreed(void* block) noexcept {
    const char* secret = gWatchedSecret.load();
    // The search covers the block's whole usable size, which can be larger than what was asked
    // for, so a secret left in the tail of a string's capacity is found too. Null blocks are
    // passed over, as delete of null is allowed.
    if (secret != nullptr && block != nullptr &&
        std::string_view(static_cast<const char*>(block), malloc_usable_size(block)).find(secret) !=
            std::string_view::npos) {
        gSecretFreed = true;
    }
}

} // namespace

// Out of line, so that the compiler does not see new's malloc meet a delete elsewhere.
[[gnu::noinline]] void* operator new(std::size_t size) {
    // malloc(0) may return null, which would look like a failure here, while new must give a real
    // pointer even for size 0. So one byte is asked for.
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

// Replaces delete for the whole test program, the runner's code included; the library's default
// array forms end up here as well. A block handed straight to free does not pass through the
// check.
[[gnu::noinline]] void operator delete(void* block) noexcept {
    LookAtFreed(block);
    std::free(block);
}

// The compiler calls this form where it knows the size. The size goes unused because
// malloc_usable_size asks the allocator itself. Both forms are replaced so that neither way of
// freeing skips the check.
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
    LookAtFreed(block);
    std::free(block);
}

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    // getenv gives null for an unset variable, and a std::string must not be built from null. An
    // unset variable so reads as "", on which the std::stoul calls for the ports throw.
    return value == nullptr ? std::string() : value;
}

std::string Work(const std::string& name) {
    return Env("QUENLO_TEST_WORK") + "/" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before a runner opens it. The string is written by its size, so a NUL inside it goes out
    // like another byte.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A file that cannot be opened gives nullopt and an empty file gives "", so a comparison
        // can tell the two apart.
        return std::nullopt;
    }
    // Stream buffer iterators hand over the raw bytes, line ends and blanks included, where
    // formatted reading would skip white space.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The server as root over its socket: what the tests look at and set up.
class TServer {
public:
    // A failed connection adds a test failure but does not end the constructor. The handle from
    // mysql_init stays valid either way and is closed by the destructor.
    TServer() : FMysql(mysql_init(nullptr)) {
        const std::string socket = Env("QUENLO_TEST_SOCKET");
        if (mysql_real_connect(FMysql, nullptr, "root", nullptr, "lib", 0, socket.c_str(), 0) ==
            nullptr) {
            ADD_FAILURE() << "cannot reach the test's server: " << mysql_error(FMysql);
        }
        // Values come back as UTF-8, so that the Cyrillic titles can be compared with the literals
        // in this source.
        mysql_set_character_set(FMysql, "utf8mb4");
    }
    ~TServer() { mysql_close(FMysql); }
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;

    // A failed ASSERT leaves this method only; the test that called it goes on, marked as failed.
    void Run(const std::string& statement) {
        ASSERT_EQ(mysql_query(FMysql, statement.c_str()), 0)
            << statement << ": " << mysql_error(FMysql);
        // A result set has to be fetched and freed before the connection takes its next statement.
        // Statements without rows, such as CREATE TABLE, give null here.
        if (MYSQL_RES* result = mysql_store_result(FMysql)) {
            mysql_free_result(result);
        }
    }
    // The first column of the first row, "" when there is none, "NULL" for NULL.
    std::string Value(const std::string& statement, unsigned column = 0) {
        // The column counts from 0 and must lie within the statement's result, as it indexes the
        // row unchecked. A failed statement marks the test as failed and returns "".
        if (mysql_query(FMysql, statement.c_str()) != 0) {
            ADD_FAILURE() << statement << ": " << mysql_error(FMysql);
            return "";
        }
        MYSQL_RES* result = mysql_store_result(FMysql);
        MYSQL_ROW row = result != nullptr ? mysql_fetch_row(result) : nullptr;
        // The row points into the result's memory, so its text is copied into value before the
        // result is freed.
        std::string value = row == nullptr           ? ""
                            : row[column] == nullptr ? "NULL"
                                                     : std::string(row[column]);
        if (result != nullptr) {
            mysql_free_result(result);
        }
        return value;
    }
    std::string Checksum(const std::string& table) {
        // CHECKSUM TABLE answers with the table's name in column 0 and the checksum in column 1.
        // Tables of the same definition with the same rows give the same number, which is how two
        // loads are compared without reading them row by row.
        return Value("CHECKSUM TABLE lib." + table, 1);
    }
    // The count stays text, as Value returns it, so tests compare it with "3000" and not with a
    // number.
    std::string Rows(const std::string& table) {
        return Value("SELECT COUNT(*) FROM lib." + table);
    }

private:
    MYSQL* FMysql;
};

// What the runner reported, in order, each on the test's thread.
class TRecorder : public TLoadEvents {
public:
    // These members need no lock: the reports that fill them are run by TQueue on the thread that
    // also reads them.
    std::vector<TLoadProgress> Figures;
    std::vector<TLoadRefusal> Refusals;
    std::vector<TCheckLine> Problems;
    std::optional<TLoadOutcome> Outcome;
    std::optional<TCheckTotals> Totals;
    std::optional<TLoadFailure> Failure;
    // Counts each of the three ways a run can end: Finished, CheckFinished and Failed. Waiting for
    // it to leave 0 covers every outcome, and a value of 2 would show a run that reported its end
    // twice.
    int Ends = 0;

    void Progress(const TLoadProgress& progress) override { Figures.push_back(progress); }
    void Refused(const TLoadRefusal& refusal) override { Refusals.push_back(refusal); }
    void CheckProblem(const TCheckLine& line) override { Problems.push_back(line); }
    void Finished(const TLoadOutcome& outcome) override {
        Outcome = outcome;
        ++Ends;
    }
    void CheckFinished(const TCheckTotals& totals) override {
        Totals = totals;
        ++Ends;
    }
    void Failed(const TLoadFailure& failure) override {
        Failure = failure;
        ++Ends;
    }
};

// The window's thread: the runner's reports queue here and run when the test pumps them.
class TQueue {
public:
    // The function returned keeps a pointer to this queue, so the queue has to outlive the runner
    // that posts through it. It may be called from another thread; it only stores the report and
    // wakes the waiting test.
    TLoadLibraryRunner::TPost Post() {
        return [this](std::function<void()> report) {
            const std::lock_guard lock(FMutex);
            FReports.push_back(std::move(report));
            FChanged.notify_all();
        };
    }
    // Runs the reports until until() holds; false when none came for a long while, so that a
    // run that never ends fails the test instead of holding it.
    bool PumpUntil(const std::function<bool()>& until) {
        // The condition is asked without the lock held, since Drain's condition takes the same
        // mutex, which cannot be locked twice by one thread.
        while (!until()) {
            std::unique_lock lock(FMutex);
            // The 60 seconds count anew for each report, so a long run is fine as long as it keeps
            // reporting. The inner condition guards against a wake-up with nothing queued and
            // against a report that came before the wait began.
            if (!FChanged.wait_for(lock, std::chrono::seconds(60),
                                   [this] { return !FReports.empty(); })) {
                return false;
            }
            // The report is moved out and taken off the queue under the lock, so a post from
            // another thread cannot change the deque meanwhile.
            std::function<void()> report = std::move(FReports.front());
            FReports.pop_front();
            // The lock is let go before the report runs, so that the report, or another thread
            // during it, can post without a deadlock.
            lock.unlock();
            report();
        }
        return true;
    }
    // Runs what is queued now.
    void Drain() {
        // This does not wait: the condition is false only while a report is queued, and this
        // thread is the one that takes them out, so PumpUntil finds one at once. Reports posted
        // while it drains are run too.
        PumpUntil([this] {
            const std::lock_guard lock(FMutex);
            return FReports.empty();
        });
    }

private:
    // Guards FReports, which the posting thread and the test's thread both touch.
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FReports;
};

// "#001 id=N" records with a Cyrillic title and a year.
std::string Books(int count, int first = 1) {
    std::string text;
    for (int id = first; id < first + count; ++id) {
        text += "#001 id=" + std::to_string(id) + "\r\n#200a title='Книга № " + std::to_string(id) +
                ": «Ёлка»'\r\n#210d year=" + std::to_string(1900 + id % 100) + "\r\n*****\r\n";
    }
    return text;
}

// The command line, its output on standard output and error in out; its exit status.
int Convert(const std::string& arguments, std::string* out = nullptr) {
    // One log serves every call and is overwritten each time, so a caller that wants the output
    // has to take it through out.
    const std::string log = Work("convert.log");
    // The command goes through the shell, so paths stand in single quotes to keep blanks in them
    // together. Callers quote their own paths inside arguments in the same way.
    const int status = std::system(
        ("'" + Env("QUENLO_CONVERT") + "' " + arguments + " >'" + log + "' 2>&1").c_str());
    if (out != nullptr) {
        *out = ReadFile(log).value_or("");
    }
    // system returns a wait status, not the exit code itself: the code has to be taken out of it.
    // When there was no normal exit the result is -1, which matches none of the codes the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CommandLineLoad() {
    // Ends with a blank, so that callers can append their own options directly.
    return "--load --no-defaults --socket='" + Env("QUENLO_TEST_SOCKET") + "' -u root -d lib ";
}

// Googletest makes a new fixture for each test, so queue, recorder and runner start empty every
// time. Tests that run several cases on the one runner use a recorder of their own per case, and
// wait for its end before it goes out of scope.
class LoadRunnerTest : public ::testing::Test {
protected:
    TQueue Queue;
    TRecorder Events;
    TServer Server;
    // Declared last so that it is destroyed first: its run may still post into Queue, and the
    // reports refer to Events, so both have to be there until the runner is gone.
    std::unique_ptr<TLoadLibraryRunner> Runner = std::make_unique<TLoadLibraryRunner>(Queue.Post());

    // A request that works as it stands, given a table that fits the export. Each test changes
    // just the fields it is about, so a failure can be put down to that change.
    TLoadRequest Request(const std::string& exportFile, const std::string& table) {
        TLoadRequest request;
        request.ExportFile = exportFile;
        request.Charset = "utf8mb4";
        request.Server = "127.0.0.1";
        request.Port = static_cast<unsigned>(std::stoul(Env("QUENLO_TEST_PORT")));
        request.User = "loader";
        request.Password = "load secret";
        request.Database = "lib";
        request.Table = table;
        return request;
    }
    // Pumps the reports until the run has ended.
    void AwaitEnd() {
        // Any kind of end stops the wait, so a load that failed shows up at once in the test's own
        // checks instead of running into the time limit.
        ASSERT_TRUE(Queue.PumpUntil([this] { return Events.Ends > 0; })) << "the run never ended";
        // Runs what was posted after the report of the end, so that a second end would be counted
        // by the check below.
        Queue.Drain();
        EXPECT_EQ(Events.Ends, 1);
    }
    void AwaitFirstFigures() {
        // An end also stops the wait: a load that fails before its first figures would otherwise
        // hold the test until the time limit. The next line then tells why it ended.
        ASSERT_TRUE(Queue.PumpUntil([this] { return !Events.Figures.empty() || Events.Ends > 0; }));
        ASSERT_EQ(Events.Ends, 0) << (Events.Failure ? Events.Failure->Words : "finished");
    }
};

// The window holds the password as soon as it is typed: from the runner's making on, no core
// file and no other user's debugger may read this process's memory.
TEST_F(LoadRunnerTest, ARunnerKeepsTheProcessOutOfCoreFiles) {
    // The fixture has already made the runner when this body starts, so the flag must be off
    // without any load having been asked for.
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

TEST_F(LoadRunnerTest, LoadsTheTableTheCommandLineLoads) {
    const std::string books = Work("books.txt");
    WriteFile(books, Books(3000));
    // Both tables get the same definition, as the checksums compared below depend on it as well as
    // on the rows.
    for (const char* table : {"window_books", "cli_books"}) {
        Server.Run(std::string("CREATE TABLE ") + table +
                   " (id INT PRIMARY KEY, title VARCHAR(100), year INT) ENGINE=InnoDB");
    }
    Runner->Load(Request(books, "window_books"), Events);
    AwaitEnd();
    // The words are read only when the assertion fails, that is, when there is a Failure to read
    // them from in place of an Outcome.
    ASSERT_TRUE(Events.Outcome) << Events.Failure->Words;
    EXPECT_EQ(Events.Outcome->Loaded, 3000);
    EXPECT_EQ(Events.Outcome->Refused, 0);
    ASSERT_FALSE(Events.Figures.empty());
    // The last figures are the whole export's.
    EXPECT_EQ(Events.Figures.back().Records, 3000);
    // The figure counts bytes of the file and not characters: a Cyrillic letter in the title takes
    // two bytes in UTF-8, and size() counts both.
    EXPECT_EQ(Events.Figures.back().Bytes, static_cast<std::int64_t>(Books(3000).size()));

    // The same file goes through the command line into the second table, with the character set
    // named as in the request.
    ASSERT_EQ(Convert(CommandLineLoad() + "--charset utf8mb4 -t cli_books '" + books + "'"), 0);
    EXPECT_EQ(Server.Checksum("window_books"), Server.Checksum("cli_books"));
    EXPECT_EQ(Server.Rows("window_books"), "3000");
}

// A NUL byte ends the export's text: the load and the script go well with the records before
// it, and the outcome names the line, so that the window can say the rest was not read.
TEST_F(LoadRunnerTest, TheOutcomeNamesTheLineANulByteEndedTheTextOn) {
    const std::string source = Work("nul.txt");
    // The NUL is added as a char; the literal "\0" would count as an empty string and add nothing.
    // Records 3 and 4 stand behind it and must not be loaded.
    WriteFile(source, Books(2) + '\0' + Books(2, 3));
    Server.Run("CREATE TABLE nul (id INT PRIMARY KEY, title VARCHAR(100), year INT) ENGINE=InnoDB");
    TLoadRequest request = Request(source, "nul");
    request.ScriptFile = Work("nul.sql");
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "load");
        // A new recorder for each round: with the first round's end still counted, the second wait
        // would be over before the run began.
        TRecorder events;
        save ? Runner->SaveScript(request, events) : Runner->Load(request, events);
        ASSERT_TRUE(Queue.PumpUntil([&events] { return events.Ends > 0; }));
        Queue.Drain();
        ASSERT_TRUE(events.Outcome) << events.Failure->Words;
        EXPECT_EQ(events.Outcome->Loaded, 2);
        EXPECT_EQ(events.Outcome->NulLine, 9);
    }
}

TEST_F(LoadRunnerTest, TellsACp1251ExportAndMakesTheTable) {
    const std::string source = Env("QUENLO_TEST_SOURCE") + "/examples/books-cp1251.txt";
    TLoadRequest request = Request(source, "made_books");
    // With no character set named, the runner has to find it from the export's bytes, as the
    // command line below does with "--charset auto".
    request.Charset.reset();
    request.CreateTable = true;
    Runner->Load(request, Events);
    AwaitEnd();
    ASSERT_TRUE(Events.Outcome) << Events.Failure->Words;
    EXPECT_GT(Events.Outcome->Loaded, 0);
    // The export is in cp1251 and this connection reads UTF-8, so the title comes out right only
    // if the set was told correctly and the text converted.
    EXPECT_EQ(Server.Value("SELECT title FROM lib.made_books WHERE id = 1"), "Война и мир");

    ASSERT_EQ(Convert(CommandLineLoad() + "--charset auto --create-table -t cli_made_books '" +
                      source + "'"),
              0);
    EXPECT_EQ(Server.Checksum("made_books"), Server.Checksum("cli_made_books"));
}

// A record the converter refuses (line 6) and one the server refuses (the record from line 8,
// its title too long), among good ones.
const std::string kRefusedExport = "#001 id=1\r\n#200a title='one'\r\n*****\r\n"
                                   "#001 id=2\r\n#200a title='two'\r\nbroken\r\n*****\r\n"
                                   "#001 id=3\r\n#200a title='far too long a title'\r\n*****\r\n"
                                   "#001 id=4\r\n#200a title='four'\r\n";

TEST_F(LoadRunnerTest, SkipsRefusedRecordsIntoTheRejectsFile) {
    const std::string source = Work("refused.txt");
    WriteFile(source, kRefusedExport);
    // Five characters hold 'one', 'two' and 'four', while 'far too long a title' has 20, so the
    // server itself refuses that record.
    Server.Run("CREATE TABLE skipping (id INT PRIMARY KEY, title VARCHAR(5)) ENGINE=InnoDB");
    TLoadRequest request = Request(source, "skipping");
    request.RejectsFile = Work("rejects.txt");
    Runner->Load(request, Events);
    AwaitEnd();
    ASSERT_TRUE(Events.Outcome) << Events.Failure->Words;
    // Records 1 and 4 are loaded. Both stand at the edges of the refused ones, so the load must go
    // on after either kind of refusal.
    EXPECT_EQ(Events.Outcome->Loaded, 2);
    EXPECT_EQ(Events.Outcome->Refused, 2);
    ASSERT_EQ(Events.Refusals.size(), 2U);
    EXPECT_EQ(Events.Refusals[0].File, source);
    EXPECT_EQ(Events.Refusals[0].Line, 6);
    EXPECT_EQ(Events.Refusals[0].Record, 2);
    EXPECT_EQ(Events.Refusals[0].Words, "no '='");
    EXPECT_EQ(Events.Refusals[1].Line, 8);
    EXPECT_EQ(Events.Refusals[1].Record, 3);
    EXPECT_EQ(Events.Refusals[1].Words, "Data too long for column 'title'");
    // The rejects file takes whole records with their separators, byte for byte as in the export,
    // in the export's order; the good lines of a refused record are kept too.
    EXPECT_EQ(ReadFile(*request.RejectsFile),
              "#001 id=2\r\n#200a title='two'\r\nbroken\r\n*****\r\n"
              "#001 id=3\r\n#200a title='far too long a title'\r\n*****\r\n");
    EXPECT_EQ(Server.Rows("skipping"), "2");
}

TEST_F(LoadRunnerTest, WithoutARejectsFileTheFirstRefusalFailsTheLoad) {
    // The server's refusal comes first here: the converter's refused line is later.
    struct TCase {
        const char* Name;
        std::string Export;
        std::int64_t Line;
        std::int64_t Record;
        std::string Words;
    };
    const std::vector<TCase> cases{
        {"the converter's", "#001 id=1\r\n#200a title='ok'\r\n*****\r\n#001 id=2\r\nbroken\r\n", 5,
         2, "no '='"},
        {"the server's", "#001 id=1\r\n*****\r\n#001 id=2\r\n#200a title='too long'\r\n", 3, 2,
         "Data too long for column 'title'"},
    };
    // Both cases use this one table and begin with id 1, which works because a failed load leaves
    // no rows behind.
    Server.Run("CREATE TABLE strict (id INT PRIMARY KEY, title VARCHAR(5)) ENGINE=InnoDB");
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TRecorder events;
        const std::string source = Work("first-refusal.txt");
        WriteFile(source, test.Export);
        Runner->Load(Request(source, "strict"), events);
        ASSERT_TRUE(Queue.PumpUntil([&events] { return events.Ends > 0; }));
        Queue.Drain();
        ASSERT_TRUE(events.Failure);
        EXPECT_EQ(events.Failure->Kind, TFailureKind::Other);
        // The refusal is reported by itself as well as in the failure's words, so the window gets
        // file, line and record as separate values.
        ASSERT_EQ(events.Refusals.size(), 1U);
        EXPECT_EQ(events.Refusals[0].Line, test.Line);
        EXPECT_EQ(events.Refusals[0].Record, test.Record);
        EXPECT_EQ(events.Refusals[0].Words, test.Words);
        EXPECT_EQ(events.Failure->Words, source + ", line " + std::to_string(test.Line) +
                                             " (record " + std::to_string(test.Record) +
                                             "): " + test.Words);
        // Record 1 is good in both cases, so a row here would mean that the load kept what came
        // before the refusal.
        EXPECT_EQ(Server.Rows("strict"), "0");
    }
}

// The load's parts copy the password before they connect: a load that ends before connecting
// overwrites their copies too.
TEST_F(LoadRunnerTest, ALoadEndedBeforeConnectingFreesNoPassword) {
    const std::string source = Work("unconnected.txt");
    WriteFile(source, Books(1));
    struct TCase {
        const char* Name;
        std::optional<std::string> Charset;
        std::optional<std::string> RejectsFile;
        std::string Export;
    };
    // Each case fails at an early step: one cannot make its rejects file because the folder is
    // missing, the other has no character set named and no export to find it from.
    for (const TCase& test : {
             TCase{"a rejects file that cannot be made", "utf8mb4",
                   Work("no such folder/rejects.txt"), source},
             TCase{"an export that cannot be read for its set", std::nullopt, std::nullopt,
                   Work("no such export.txt")},
         }) {
        SCOPED_TRACE(test.Name);
        TRecorder events;
        TLoadRequest request = Request(test.Export, "unconnected");
        request.Charset = test.Charset;
        request.RejectsFile = test.RejectsFile;
        // At 18 characters it is too long for the small buffer inside a libstdc++ string, so its
        // copies lie in heap blocks, which operator delete sees. It is also wrong for "loader", so
        // a load that did log in would fail as WrongPassword.
        request.Password = "unconnected secret";
        // Cleared before the watch begins, so that nothing found during the watch is forgotten.
        // The watch starts only after the request is filled, which leaves out blocks freed while
        // filling it.
        gSecretFreed = false;
        gWatchedSecret = "unconnected secret";
        Runner->Load(request, events);
        ASSERT_TRUE(Queue.PumpUntil([&events] { return events.Ends > 0; }));
        // The watch ends before request goes out of scope: the test's own copy is freed without
        // being overwritten and must not count.
        gWatchedSecret = nullptr;
        ASSERT_TRUE(events.Failure);
        // Shows that the load ended before the server judged the password, which is the path this
        // test is about.
        EXPECT_NE(events.Failure->Kind, TFailureKind::WrongPassword) << events.Failure->Words;
        EXPECT_FALSE(gSecretFreed) << events.Failure->Words;
    }
}

// Takes one connection on a loopback port of its own and relays it to the test's server until
// the client sends COMMIT: that goes on, the server's answer is read, so that the commit is done,
// and both connections are closed without it. The client cannot tell whether it committed.
class TCommitRelay {
public:
    TCommitRelay() : FListener(socket(AF_INET, SOCK_STREAM, 0)) {
        // Port 0 lets the system choose a free port; getsockname then writes the chosen one back
        // into address.
        sockaddr_in address = Loopback(0);
        socklen_t size = sizeof address;
        if (bind(FListener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(FListener, 1) != 0 ||
            getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "cannot listen for the relay";
        }
        Port = ntohs(address.sin_port);
        // Started last, when the socket is listening and Port is set. The thread uses this object,
        // which is why the class cannot be copied.
        FThread = std::thread([this] { Relay(); });
    }
    ~TCommitRelay() {
        // On Linux this wakes a thread blocked in accept, so that join does not wait for a client
        // that never came. The descriptor is closed only after join, as its number could be reused
        // while the thread still works with it.
        shutdown(FListener, SHUT_RDWR);
        FThread.join();
        close(FListener);
    }
    TCommitRelay(const TCommitRelay&) = delete;
    TCommitRelay& operator=(const TCommitRelay&) = delete;

    unsigned Port = 0;

private:
    static sockaddr_in Loopback(unsigned port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port and address go into the structure in network byte order, so the constructor turns
        // the port back with ntohs.
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return address;
    }
    // The length of the whole packet at the start of bytes, or 0 while it is not all there.
    static std::size_t PacketLength(std::string_view bytes) {
        // A packet of the MySQL protocol starts with four bytes: three for the payload's length,
        // lowest first, and one sequence number. Before these are there the length is not known.
        if (bytes.size() < 4) {
            return 0;
        }
        // char may be signed, and a byte from 0x80 up would become a huge number when widened;
        // going through unsigned char keeps it between 0 and 255.
        const auto byte = [&bytes](std::size_t i) {
            return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i]));
        };
        // The result counts the header too. For COMMIT the payload is 7 bytes, so 4 + 7 = 11;
        // length bytes 0x2C 0x01 0x00 give 44 + 256 = 300, so 304. As a whole packet has at least
        // 4 bytes, 0 is free to mean "not yet".
        const std::size_t length = 4 + (byte(0) | byte(1) << 8 | byte(2) << 16);
        return bytes.size() >= length ? length : 0;
    }
    void Relay() {
        const int client = accept(FListener, nullptr, nullptr);
        // This is the way out when the destructor shuts the listener down before a client has
        // come.
        if (client < 0) {
            return;
        }
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address =
            Loopback(static_cast<unsigned>(std::stoul(Env("QUENLO_TEST_PORT"))));
        // If the test's server cannot be reached, both sockets are closed at once and the client
        // sees its connection dropped before a greeting.
        if (connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            Forward(client, server);
        }
        // Closing both sides after Forward returns is what loses the answer: Forward has read it
        // but not passed it on.
        close(server);
        close(client);
    }
    // The server's greeting without TLS among what it offers, so that the client's COMMIT is
    // seen: the protocol's version, the server's, the thread, the scramble, then the flags.
    static bool Greet(int client, int server) {
        std::string greeting;
        char buffer[65536];
        // The server speaks first in this protocol, so the client need not be read yet. The
        // greeting can come in pieces and is changed only when it is complete.
        while (PacketLength(greeting) == 0) {
            const ssize_t got = read(server, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            greeting.append(buffer, static_cast<std::size_t>(got));
        }
        // Bytes 0 to 3 are the header, 4 the protocol's version, and the server's version starts
        // at 5 and ends with a NUL. Past that NUL come 4 bytes of thread id, 8 of scramble and 1
        // filler. A version of 6 characters has its NUL at 11, so the flags begin at 25.
        const std::size_t flags = greeting.find('\0', 5) + 1 + 4 + 8 + 1;
        constexpr char kTlsFlag = 0x08; // CLIENT_SSL, 0x800, in the second byte of the flags
        // The flags are stored lowest byte first, so 0x800 is the bit 0x08 of the second byte. The
        // greeting keeps its length, so its header still holds.
        greeting[flags + 1] = static_cast<char>(greeting[flags + 1] & ~kTlsFlag);
        // MSG_NOSIGNAL turns a connection closed by the other side into an error returned here;
        // otherwise SIGPIPE would end the whole test program.
        return send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(greeting.size());
    }
    static void Forward(int client, int server) {
        if (!Greet(client, server)) {
            return;
        }
        // Bytes from the client gather here until a whole packet is there, since one read may
        // bring part of a packet or several at once. The server's bytes are not looked into and go
        // on as they come.
        std::string fromClient;
        char buffer[65536];
        for (;;) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                return;
            }
            // Any event counts, not only POLLIN: after a hang-up or an error the read returns 0 or
            // -1, which ends the relay instead of letting poll return again and again.
            if (fds[0].revents != 0) {
                const ssize_t got = read(client, buffer, sizeof buffer);
                if (got <= 0) {
                    return;
                }
                fromClient.append(buffer, static_cast<std::size_t>(got));
                for (std::size_t length; (length = PacketLength(fromClient)) != 0;
                     fromClient.erase(0, length)) {
                    // Each packet is passed on whole and before it is compared, so the server gets
                    // the COMMIT as well.
                    if (send(server, fromClient.data(), length, MSG_NOSIGNAL) !=
                        static_cast<ssize_t>(length)) {
                        return;
                    }
                    // The payload is the command byte 3, a query, followed by its text; the
                    // compare needs exactly these 7 bytes. The literal is in two parts because the
                    // C of COMMIT is a hex digit and would be read into the \x03 escape.
                    if (fromClient.compare(4, length - 4,
                                           "\x03"
                                           "COMMIT") == 0) {
                        // The server answers once the commit is done. Closing without waiting for
                        // that could cut the commit itself, and the number of rows would then
                        // depend on timing.
                        for (std::string answer; PacketLength(answer) == 0;) {
                            const ssize_t answered = read(server, buffer, sizeof buffer);
                            if (answered <= 0) {
                                return;
                            }
                            answer.append(buffer, static_cast<std::size_t>(answered));
                        }
                        return;
                    }
                }
            }
            if (fds[1].revents != 0) {
                const ssize_t got = read(server, buffer, sizeof buffer);
                if (got <= 0 ||
                    send(client, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
                    return;
                }
            }
        }
    }

    int FListener;
    std::thread FThread;
};

// The answer to COMMIT lost: the rows may be in the table, so the failure must not say that
// the table is as it was.
TEST_F(LoadRunnerTest, ALostAnswerToTheCommitIsToldApart) {
    Server.Run("CREATE TABLE answered (id INT PRIMARY KEY, title VARCHAR(100), year INT) "
               "ENGINE=InnoDB");
    const std::string source = Work("answered.txt");
    WriteFile(source, Books(20));
    TCommitRelay relay;
    TLoadRequest request = Request(source, "answered");
    // Only the load goes through the relay. Server has its own socket connection, so it can count
    // the rows afterwards.
    request.Port = relay.Port;
    Runner->Load(request, Events);
    AwaitEnd();
    ASSERT_TRUE(Events.Failure) << "the load finished through the relay";
    EXPECT_EQ(Events.Failure->Kind, TFailureKind::CommitUnknown) << Events.Failure->Words;
    // The rows are there although the load reported a failure, which is why this case needs a kind
    // of its own: loading the file again would meet the same ids.
    EXPECT_EQ(Server.Rows("answered"), "20");
}

TEST_F(LoadRunnerTest, FailuresHaveTheirKinds) {
    Server.Run("CREATE TABLE kinds (id INT PRIMARY KEY) ENGINE=InnoDB");
    const std::string source = Work("kinds.txt");
    WriteFile(source, "#001 id=1\r\n");
    struct TCase {
        const char* Name;
        // Changes a request that would succeed, so the kind reported comes from this one change.
        std::function<void(TLoadRequest&)> Change;
        TFailureKind Kind;
    };
    const std::vector<TCase> cases{
        {"wrong password", [](TLoadRequest& r) { r.Password = "wrong"; },
         TFailureKind::WrongPassword},
        {"unknown user", [](TLoadRequest& r) { r.User = "nobody"; }, TFailureKind::WrongPassword},
        {"another's database", [](TLoadRequest& r) { r.Database = "closed"; },
         TFailureKind::AccessDenied},
        {"no insert right",
         [](TLoadRequest& r) {
             r.User = "reader";
             r.Password = "read secret";
         },
         TFailureKind::AccessDenied},
        {"unknown database", [](TLoadRequest& r) { r.Database = "nowhere"; },
         TFailureKind::UnknownDatabase},
        {"unknown table", [](TLoadRequest& r) { r.Table = "missing"; }, TFailureKind::UnknownTable},
        {"nothing on the port",
         [](TLoadRequest& r) {
             // A port on which nothing listens, so the connection is refused by the system without
             // any server's answer.
             r.Port = static_cast<unsigned>(std::stoul(Env("QUENLO_TEST_FREE_PORT")));
         },
         TFailureKind::Unreachable},
        {"unknown host", [](TLoadRequest& r) { r.Server = "no-such-host.invalid"; },
         TFailureKind::Unreachable},
        {"TLS, another CA",
         [](TLoadRequest& r) {
             // The server's certificate was issued by a different CA from the one named here, so
             // the client has to turn the connection down.
             r.Tls = true;
             r.CaFile = Env("QUENLO_TEST_OTHER_CA");
         },
         TFailureKind::TlsRefused},
        {"a file that is not there", [](TLoadRequest& r) { r.ExportFile += ".missing"; },
         TFailureKind::Other},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TRecorder events;
        TLoadRequest request = Request(source, "kinds");
        test.Change(request);
        Runner->Load(request, events);
        ASSERT_TRUE(Queue.PumpUntil([&events] { return events.Ends > 0; }));
        Queue.Drain();
        ASSERT_TRUE(events.Failure);
        // An unknown user is expected as WrongPassword too, since the server gives the same error
        // for both and does not tell which of the two was wrong.
        EXPECT_EQ(events.Failure->Kind, test.Kind) << events.Failure->Words;
        EXPECT_FALSE(events.Failure->Words.empty());
    }
    // The export holds one good record, so a row here would mean that one of the failed loads had
    // committed.
    EXPECT_EQ(Server.Rows("kinds"), "0");
}

TEST_F(LoadRunnerTest, LoadsOverTlsWithTheServersCa) {
    Server.Run("CREATE TABLE secure (id INT PRIMARY KEY) ENGINE=InnoDB");
    const std::string source = Work("secure.txt");
    WriteFile(source, "#001 id=1\r\n");
    TLoadRequest request = Request(source, "secure");
    request.User = "tls";
    request.Tls = true;
    // The counterpart of the case with another CA in the test before: here the certificate can be
    // verified and the load has to go through.
    request.CaFile = Env("QUENLO_TEST_CA");
    Runner->Load(request, Events);
    AwaitEnd();
    ASSERT_TRUE(Events.Outcome) << Events.Failure->Words;
    EXPECT_EQ(Server.Rows("secure"), "1");
}

TEST_F(LoadRunnerTest, StopRollsBack) {
    const std::string source = Work("many.txt");
    // Large enough, at 1.6 million lines, for the load to be still running when the stop comes. A
    // load that finishes first fails the test below with words that say so.
    WriteFile(source, Books(400000));
    Server.Run("CREATE TABLE stopped (id INT PRIMARY KEY, title VARCHAR(100), year INT) "
               "ENGINE=InnoDB");
    Runner->Load(Request(source, "stopped"), Events);
    // Figures show that the load is under way, so the stop meets a running load and not one that
    // has yet to begin.
    AwaitFirstFigures();
    Runner->Stop();
    AwaitEnd();
    ASSERT_TRUE(Events.Failure) << "the load went to its end before the stop";
    EXPECT_EQ(Events.Failure->Kind, TFailureKind::Stopped);
    // The table is InnoDB because the rows already sent must vanish with the transaction; an
    // engine without transactions would keep them.
    EXPECT_EQ(Server.Rows("stopped"), "0");
}

TEST_F(LoadRunnerTest, StopCutsAServerThatHoldsTheLoad) {
    const std::string source = Work("held.txt");
    WriteFile(source, Books(10));
    Server.Run("CREATE TABLE held (id INT PRIMARY KEY, title VARCHAR(100), year INT) "
               "ENGINE=InnoDB");
    // Another session holds the table: the load's INSERT waits on it, the server silent.
    TServer holder;
    // A table lock belongs to its session and does not hold that session up, so it is taken on a
    // connection of its own. It blocks the load and would block Server's reads of this table as
    // well.
    holder.Run("LOCK TABLES lib.held WRITE");
    Runner->Load(Request(source, "held"), Events);
    // The load's statement is waiting once the server lists it so.
    for (int tries = 0; tries < 600; ++tries) {
        if (Server.Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = "
                         "'loader' AND STATE LIKE 'Waiting for table metadata lock%'") == "1") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The server sends nothing while the lock is held, so a stop that waited for its next answer
    // would not return control before the lock is released.
    Runner->Stop();
    AwaitEnd();
    ASSERT_TRUE(Events.Failure);
    EXPECT_EQ(Events.Failure->Kind, TFailureKind::Stopped);
    // Released before the count, which would otherwise wait on the same lock. The count also shows
    // that the load's INSERT did not go in once the table was free.
    holder.Run("UNLOCK TABLES");
    EXPECT_EQ(Server.Rows("held"), "0");
}

// A server that takes the connection and never greets: the client library waits for it.
TEST_F(LoadRunnerTest, StopEndsAConnectionTheServerNeverAnswers) {
    // Nothing here calls accept: the system completes the connection by itself within the listen
    // backlog, so the client connects and then waits for a greeting.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The address was zeroed, so the port is 0 and the system picks a free one, which getsockname
    // reads back for the request.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string source = Work("silent.txt");
    WriteFile(source, Books(1));
    TLoadRequest request = Request(source, "silent");
    request.Port = ntohs(address.sin_port);
    Runner->Load(request, Events);
    // Gives the load time to connect and begin waiting. The check after it makes sure that the
    // load has not ended by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Queue.Drain();
    EXPECT_EQ(Events.Ends, 0) << "the silent server did not hold the load";
    Runner->Stop();
    AwaitEnd();
    ASSERT_TRUE(Events.Failure);
    EXPECT_EQ(Events.Failure->Kind, TFailureKind::Stopped) << Events.Failure->Words;
    // Closed only after the run has ended, since closing earlier would break the connection and
    // end the load without the stop.
    close(listener);
}

TEST_F(LoadRunnerTest, TheRunnersEndStopsItsRun) {
    const std::string source = Work("ended.txt");
    WriteFile(source, Books(400000));
    Server.Run("CREATE TABLE ended (id INT PRIMARY KEY, title VARCHAR(100), year INT) "
               "ENGINE=InnoDB");
    Runner->Load(Request(source, "ended"), Events);
    AwaitFirstFigures();
    // Destroys the runner in the middle of its load, without a call of Stop. Queue and Events live
    // on, so reports left in the queue can still be run.
    Runner.reset();
    // What it posted before its end may still run; nothing says the run finished.
    Queue.Drain();
    EXPECT_FALSE(Events.Outcome);
    EXPECT_EQ(Server.Rows("ended"), "0");
}

TEST_F(LoadRunnerTest, ChecksAsTheCommandLineDoes) {
    const std::string source = Work("check.txt");
    WriteFile(source, "#001 id=1\r\n#200a title=x\r\nbroken line\r\n*****\r\n"
                      "#001 id=2\r\n#700a a=1\r\n#701a a=2\r\n");
    struct TCase {
        const char* Name;
        std::optional<std::string> Join;
        std::vector<std::int64_t> Lines;
        TCheckTotals Totals;
    };
    for (const TCase& test : {
             TCase{"plain", std::nullopt, {2, 3, 7}, {7, 2, 2, 1, 1}},
             TCase{"joined", "; ", {2, 3}, {7, 2, 2, 1, 0}},
         }) {
        SCOPED_TRACE(test.Name);
        TRecorder events;
        // A check needs only the export and its reading options; server, user and table are left
        // as they are by default.
        TLoadRequest request;
        request.ExportFile = source;
        request.JoinSeparator = test.Join;
        Runner->Check(request, events);
        ASSERT_TRUE(Queue.PumpUntil([&events] { return events.Ends > 0; }));
        Queue.Drain();
        ASSERT_TRUE(events.Totals) << events.Failure->Words;
        std::vector<std::int64_t> lines;
        for (const TCheckLine& line : events.Problems) {
            lines.push_back(line.Line);
        }
        EXPECT_EQ(lines, test.Lines);
        EXPECT_EQ(events.Problems[1].Reason, "no '='");
        EXPECT_EQ(events.Problems[1].Text, "broken line");
        EXPECT_EQ(events.Totals->Lines, test.Totals.Lines);
        EXPECT_EQ(events.Totals->Records, test.Totals.Records);
        EXPECT_EQ(events.Totals->RefusedLines, test.Totals.RefusedLines);
        EXPECT_EQ(events.Totals->RefusedRecords, test.Totals.RefusedRecords);
        EXPECT_EQ(events.Totals->RepeatedColumns, test.Totals.RepeatedColumns);
    }
}

TEST_F(LoadRunnerTest, CheckShowsItsFiguresAndStops) {
    const std::string source = Work("long-check.txt");
    WriteFile(source, Books(400000));
    // No table of this name is made, as a check sends nothing to the server.
    Runner->Check(Request(source, "unused"), Events);
    AwaitFirstFigures();
    EXPECT_GT(Events.Figures.back().Records, 0);
    Runner->Stop();
    AwaitEnd();
    ASSERT_TRUE(Events.Failure) << "the check went to its end before the stop";
    EXPECT_EQ(Events.Failure->Kind, TFailureKind::Stopped);
}

// An export read from a pipe whose writer has gone quiet: the stop does not wait for its bytes.
TEST_F(LoadRunnerTest, StopEndsACheckOfASilentPipe) {
    const std::string pipe = Work("silent-check.fifo");
    // A named pipe lets the runner open it by path like any export, while the test decides when
    // bytes come and when they end.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Read and write: the open does not wait for a reader, and the pipe stays open and silent.
    const int writer = open(pipe.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const std::string first = Books(1);
    // Nobody reads yet, but one record fits into the pipe's buffer, so this write does not block.
    // After it the check has a record to read and then neither bytes nor an end of file.
    ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    TLoadRequest request;
    request.ExportFile = pipe;
    request.Charset = "utf8mb4";
    Runner->Check(request, Events);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Queue.Drain();
    EXPECT_EQ(Events.Ends, 0) << "the silent pipe did not hold the check";
    Runner->Stop();
    // A run that does not end soon is let go by closing the pipe, so that the test can end.
    for (int waited = 0; Events.Ends == 0 && waited < 100; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Queue.Drain();
    }
    // Noted before the pipe is closed: closing gives the reader an end of file, which ends the
    // check by itself and would hide a stop that did nothing.
    const bool ended = Events.Ends > 0;
    close(writer);
    AwaitEnd();
    EXPECT_TRUE(ended) << "the stop did not end the check";
    ASSERT_TRUE(Events.Failure);
    EXPECT_EQ(Events.Failure->Kind, TFailureKind::Stopped);
}

TEST_F(LoadRunnerTest, SavesTheScriptTheCommandLineWrites) {
    const std::string source = Work("script.txt");
    WriteFile(source, Books(50) + "#001 id=99\r\nbroken\r\n*****\r\n#001 id=100\r\n#700a a=1\r\n"
                                  "#701a a=2\r\n");
    struct TCase {
        const char* Name;
        std::optional<std::string> Charset;
        bool CreateTable;
        std::optional<std::string> Join;
        // The command line's options that match the fields of the same case. The two have to be
        // changed together, or the files compared below will differ for that reason alone.
        std::string Options;
    };
    for (const TCase& test : {
             TCase{"told, made, joined", std::nullopt, true, " | ",
                   "--charset auto --create-table --join-repeated ' | '"},
             TCase{"named", "cp1251", false, ", ", "--charset cp1251 --join-repeated ', '"},
         }) {
        SCOPED_TRACE(test.Name);
        TRecorder events;
        TLoadRequest request = Request(source, "saved");
        // The source is UTF-8, so in the second case, which names cp1251, its letters are read as
        // others. Both programs have to read them in the same way for the scripts to match.
        request.Charset = test.Charset;
        request.CreateTable = test.CreateTable;
        request.JoinSeparator = test.Join;
        request.RejectsFile = Work("script-rejects.txt");
        request.ScriptFile = Work("window.sql");
        Runner->SaveScript(request, events);
        ASSERT_TRUE(Queue.PumpUntil([&events] { return events.Ends > 0; }));
        Queue.Drain();
        ASSERT_TRUE(events.Outcome) << events.Failure->Words;
        // The fifty books and record 100; record 99 is the one refused.
        EXPECT_EQ(events.Outcome->Loaded, 51);
        EXPECT_EQ(events.Outcome->Refused, 1);
        ASSERT_EQ(events.Refusals.size(), 1U);
        EXPECT_EQ(events.Refusals[0].Line, 202);
        const std::optional<std::string> rejects = ReadFile(Work("script-rejects.txt"));
        // The expected status is 3, with a record skipped into the rejects file; the load without
        // refusals in the first comparison expects 0.
        ASSERT_EQ(Convert("--transaction --extended-insert -d lib -t saved " + test.Options +
                          " --skip-invalid '" + Work("cli-rejects.txt") + "' '" + source + "' '" +
                          Work("cli.sql") + "'"),
                  3);
        // The two scripts are compared byte for byte, so a difference in quoting, grouping of rows
        // or line ends also fails the test.
        EXPECT_EQ(ReadFile(Work("window.sql")), ReadFile(Work("cli.sql")));
        EXPECT_EQ(rejects, ReadFile(Work("cli-rejects.txt")));
    }
}

TEST_F(LoadRunnerTest, AStoppedScriptIsNotWritten) {
    const std::string source = Work("unsaved.txt");
    WriteFile(source, Books(400000));
    TLoadRequest request = Request(source, "unsaved");
    request.ScriptFile = Work("unsaved.sql");
    request.RejectsFile = Work("unsaved-rejects.txt");
    Runner->SaveScript(request, Events);
    // The script is being made when the stop comes, so output has been produced that must not be
    // left behind.
    AwaitFirstFigures();
    Runner->Stop();
    AwaitEnd();
    ASSERT_TRUE(Events.Failure) << "the script was written before the stop";
    EXPECT_EQ(Events.Failure->Kind, TFailureKind::Stopped);
    // Neither file may stand under its final name after a stop, so that half a script cannot be
    // taken for a whole one.
    EXPECT_FALSE(std::filesystem::exists(request.ScriptFile));
    EXPECT_FALSE(std::filesystem::exists(*request.RejectsFile));
}

// A plain TEST without the fixture: the function maps a number to a kind and needs neither server
// nor runner.
TEST(FailureKindOf, MapsTheServersNumbers) {
    // Numbers from 1000 are the server's, those from 2000 the client library's own. 0 and 1406, a
    // value too long for its column, have no kind of their own and give Other. A lost connection,
    // 2013, is Unreachable here, so CommitUnknown cannot come from the number alone: the load has
    // to know that it was committing.
    const std::vector<std::pair<unsigned, TFailureKind>> cases{
        {1045, TFailureKind::WrongPassword},
        {1044, TFailureKind::AccessDenied},
        {1142, TFailureKind::AccessDenied},
        {1227, TFailureKind::AccessDenied},
        {2002, TFailureKind::Unreachable},
        {2003, TFailureKind::Unreachable},
        {2005, TFailureKind::Unreachable},
        {2006, TFailureKind::Unreachable},
        {2013, TFailureKind::Unreachable},
        {1049, TFailureKind::UnknownDatabase},
        {1146, TFailureKind::UnknownTable},
        {2026, TFailureKind::TlsRefused},
        {0, TFailureKind::Other},
        {1406, TFailureKind::Other},
    };
    for (const auto& [code, kind] : cases) {
        EXPECT_EQ(FailureKindOf(code), kind) << code;
    }
}

} // namespace
