// The window's behaviour with a fake window in place of Qt's or Win32's: what a run does with
// the four fields, the states, the boxes, the stop and close rules and the progress shown.

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "../converter/TestFiles.h"
#include "WindowRules.h"

namespace {

using namespace std::literals;

// One box as the rules asked for it, with whether the inputs were still disabled then.
struct TBox {
    TBoxIcon Icon;
    std::string Caption;
    std::string Text;
    // Copied from the view when the box is shown, which lets a test tell a box shown before
    // ShowRunning(false) from one shown after it.
    bool Running;
};

// Records what the rules show and plays the user through OnEvents and Answer. Tests that loop over
// cases assign a new TFakeView to the same object, which clears the records while Rules goes on
// using it.
class TFakeView : public TWindowView {
public:
    std::string FieldText(TField field) override { return Fields[field]; }
    void SetFieldText(TField field, const std::string& text) override { Fields[field] = text; }
    void ShowRunning(bool running) override {
        Running = running;
        RunningShown.push_back(running);
    }
    void ShowProgress(int maxValue, int progress) override {
        MaxValue = maxValue;
        Progress = progress;
        ++ProgressShown;
    }
    void HandlePendingEvents() override {
        ++EventsHandled;
        // Calling an empty std::function throws, so without a handler the round of events is only
        // counted.
        if (OnEvents) {
            OnEvents();
        }
    }
    void ShowBox(TBoxIcon icon, std::string_view caption, std::string_view text) override {
        Boxes.push_back({icon, std::string(caption), std::string(text), Running});
    }
    std::optional<std::string> ChooseFile(const TFileDialogKind& dialog) override {
        DialogsShown.push_back(std::string(dialog.Title));
        return Answer;
    }
    void CloseLater() override { ++CloseCalls; }

    std::map<TField, std::string> Fields;
    bool Running = false;
    std::vector<bool> RunningShown;
    int MaxValue = 100;
    int Progress = 0;
    int ProgressShown = 0;
    int EventsHandled = 0;
    std::function<void()> OnEvents;
    std::vector<TBox> Boxes;
    std::vector<std::string> DialogsShown;
    std::optional<std::string> Answer;
    int CloseCalls = 0;
};

// The bytes of a five-record export and the scripts it gives with the database "lib".
const std::string kExport = "1 a='x'\r\n2 b='O'Brien'\r\n*****\r\n1 a='C:\\tmp'\r\n*****\r\n"
                            "1 a=3\r\n*****\r\n1 a=4\r\n*****\r\n1 a=5\r\n*****\r\n";
// The quote inside O'Brien comes out with a backslash before it, and the two field lines of the
// record become one INSERT.
const std::string kFirstRecord = "USE lib;\r\nINSERT INTO books\r\n  SET a='x', b='O\\'Brien';\r\n";
// Begins with kFirstRecord, which must stay defined above it, since these strings are initialised
// in the order of their definitions. The single backslash in the export's path comes out doubled.
const std::string kScript = kFirstRecord + "INSERT INTO books\r\n  SET a='C:\\\\tmp';\r\n"
                                           "INSERT INTO books\r\n  SET a=3;\r\n"
                                           "INSERT INTO books\r\n  SET a=4;\r\n"
                                           "INSERT INTO books\r\n  SET a=5;\r\n";

class WindowRulesTest : public TempDirTest {
protected:
    void Fill(const std::string& input, const std::string& script, const std::string& database,
              const std::string& table) {
        View.Fields[TField::RUSMARCFileName] = input;
        View.Fields[TField::MySQLFileName] = script;
        View.Fields[TField::DatabaseName] = database;
        View.Fields[TField::TableName] = table;
    }
    // Start as the window's button does: an error goes to the error display.
    void ClickStart() {
        Rules.Guarded([this] { Rules.StartClick(); });
    }

    // Declared before Rules, which is built on it: members are constructed in this order and
    // destroyed in reverse.
    TFakeView View;
    TWindowRules Rules{View};
};

TEST_F(WindowRulesTest, RunWritesTheScriptAndShowsDone) {
    const std::string input = Write("books.txt", kExport);
    const std::string script = Path("books.sql").string();
    // The spaces round the database name must not reach the script, which starts with "USE lib;".
    Fill(input, script, " lib ", "books");
    std::vector<TRunState> statesSeen;
    View.OnEvents = [&] { statesSeen.push_back(Rules.State()); };

    ClickStart();

    EXPECT_EQ(ReadAll(script), kScript);
    ASSERT_EQ(View.Boxes.size(), 1u);
    EXPECT_EQ(View.Boxes[0].Icon, TBoxIcon::Information);
    EXPECT_EQ(View.Boxes[0].Caption, "Готово");
    EXPECT_EQ(View.Boxes[0].Text, "Конвертирование завершенно успешно");
    EXPECT_TRUE(View.Boxes[0].Running) << "the outcome box comes before the inputs are restored";
    EXPECT_EQ(View.RunningShown, (std::vector<bool>{true, false}));
    EXPECT_EQ(PercentDone(0, View.MaxValue, View.Progress), 100);
    ASSERT_FALSE(statesSeen.empty());
    EXPECT_EQ(statesSeen.front(), TRunState::Running);
    EXPECT_EQ(Rules.State(), TRunState::Idle);
    EXPECT_EQ(View.CloseCalls, 0);
    // The fields keep what the user typed.
    EXPECT_EQ(View.Fields[TField::DatabaseName], " lib ");
}

TEST_F(WindowRulesTest, BlankTableNameShowsErrorAndLeavesEverythingAlone) {
    for (const std::string table : {"", "  \t "}) {
        SCOPED_TRACE("table \"" + table + "\"");
        View = TFakeView();
        const std::string script = Write("old.sql", "old script");
        // The input does not exist, yet the box expected below is the plain failure outcome and
        // not a "Cannot open file" message, so the table name has to be checked before the input
        // is opened.
        Fill(Path("missing.txt").string(), script, "lib", table);

        ClickStart();

        ASSERT_EQ(View.Boxes.size(), 1u);
        EXPECT_EQ(View.Boxes[0].Icon, TBoxIcon::Error);
        EXPECT_EQ(View.Boxes[0].Caption, "Ошибка");
        EXPECT_EQ(View.Boxes[0].Text, "Конвертирование завершенно с ошибкой");
        EXPECT_EQ(View.ProgressShown, 0) << "the indicator keeps the picture of the last run";
        EXPECT_EQ(ReadAll(script), "old script");
        EXPECT_EQ(View.RunningShown, (std::vector<bool>{true, false}));
    }
}

// Stop clicked while the first report lets events through: the converter looks at the answer
// from its third report, after the first record, and the flag stays set until then.
TEST_F(WindowRulesTest, StopDuringARunKeepsTheFinishedRecords) {
    const std::string input = Write("books.txt", kExport);
    const std::string script = Path("books.sql").string();
    Fill(input, script, "lib", "books");
    View.OnEvents = [&] {
        // Runs on every round of events, so Stop may be clicked more than once; a repeat must
        // leave the state at StopAsked.
        Rules.StopClick();
        EXPECT_EQ(Rules.State(), TRunState::StopAsked);
    };

    ClickStart();

    EXPECT_EQ(ReadAll(script), kFirstRecord);
    ASSERT_EQ(View.Boxes.size(), 1u);
    EXPECT_EQ(View.Boxes[0].Caption, "Готово");
    EXPECT_EQ(View.Boxes[0].Icon, TBoxIcon::Information);
    EXPECT_EQ(Rules.State(), TRunState::Idle);
    EXPECT_FALSE(View.Running);
}

// A NUL byte ends the export's text: the records after it are lost, so a warning naming its
// line follows the outcome box, which stays as it is. Without one, the outcome box is all.
TEST_F(WindowRulesTest, TextEndedByANulByteIsWarnedOfAfterTheOutcome) {
    struct TCase {
        const char* Name;
        std::string Export;
        std::string Script;
        const char* Warning; // nullptr: no warning box
    };
    // The sv suffix keeps the full length of a literal, so the text after a NUL is not cut off
    // when the string is built. The second case splits its literal because "\01" would be read as
    // one octal escape. The last record needs no closing line of asterisks to be written.
    const TCase cases[] = {
        {"NUL inside a record", std::string("1 a=1\n2 b=2\0junk\n*****\n1 c=3\n"sv),
         "INSERT INTO t\r\n  SET a=1, b=2;\r\n",
         "Нулевой байт в строке 2 завершил текст файла RUSMARC: остаток файла не прочитан"},
        {"NUL opening the export",
         std::string("\0"
                     "1 a=1\n"sv),
         "", "Нулевой байт в строке 1 завершил текст файла RUSMARC: остаток файла не прочитан"},
        {"NUL at the very end", std::string("1 a=1\n*****\n1 c=3\n\0"sv),
         "INSERT INTO t\r\n  SET a=1;\r\nINSERT INTO t\r\n  SET c=3;\r\n",
         "Нулевой байт в строке 4 завершил текст файла RUSMARC: остаток файла не прочитан"},
        {"no NUL", "1 a=1\n*****\n1 c=3\n",
         "INSERT INTO t\r\n  SET a=1;\r\nINSERT INTO t\r\n  SET c=3;\r\n", nullptr},
    };
    for (const TCase& run : cases) {
        SCOPED_TRACE(run.Name);
        View = TFakeView();
        const std::string script = Path("out.sql").string();
        Fill(Write("in.txt", run.Export), script, "", "t");

        ClickStart();

        EXPECT_EQ(ReadAll(script), run.Script);
        ASSERT_EQ(View.Boxes.size(), run.Warning != nullptr ? 2u : 1u);
        EXPECT_EQ(View.Boxes[0].Icon, TBoxIcon::Information);
        EXPECT_EQ(View.Boxes[0].Caption, "Готово");
        EXPECT_EQ(View.Boxes[0].Text, "Конвертирование завершенно успешно");
        if (run.Warning != nullptr) {
            EXPECT_EQ(View.Boxes[1].Icon, TBoxIcon::Warning);
            EXPECT_EQ(View.Boxes[1].Caption, "Предупреждение");
            EXPECT_EQ(View.Boxes[1].Text, run.Warning);
            EXPECT_TRUE(View.Boxes[1].Running) << "the warning is part of the run's outcome";
        }
        EXPECT_EQ(View.RunningShown, (std::vector<bool>{true, false}));
    }
}

TEST_F(WindowRulesTest, ANewRunClearsTheStopOfTheLastOne) {
    const std::string input = Write("books.txt", kExport);
    const std::string script = Path("books.sql").string();
    Fill(input, script, "lib", "books");
    // Clicked while no run is going on. If the request outlived the start, the run would end early
    // and the script would hold only kFirstRecord.
    Rules.StopClick();

    ClickStart();

    EXPECT_EQ(ReadAll(script), kScript);
}

#ifndef _WIN32
// An export that comes slowly, as from a cold disk: a pipe whose writer says nothing until Stop
// has been clicked. The window must keep handling its events while it waits, so that the click
// gets through; the converter then stops after the first record, as for any early stop.
TEST_F(WindowRulesTest, StopDuringASlowFirstReadIsAnswered) {
    const std::string input = Path("books.fifo").string();
    const std::string script = Path("books.sql").string();
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    std::mutex mutex;
    std::condition_variable changed;
    bool clicked = false;
    bool timedOut = false;
    // Opening a pipe for writing waits until a reader opens it, so the writer needs a thread of
    // its own.
    std::thread writer([&] {
        std::FILE* pipe = std::fopen(input.c_str(), "wb");
        if (pipe == nullptr) {
            return;
        }
        std::unique_lock lock(mutex);
        // The predicate covers a click that came before the wait began. wait_for returns its
        // value, so timedOut becomes true only when 30 seconds pass without a click; the export is
        // then written anyway, so that the reader is not left waiting.
        timedOut = !changed.wait_for(lock, std::chrono::seconds(30), [&] { return clicked; });
        // OnEvents locks the same mutex on its later calls and would otherwise be held up for the
        // whole write.
        lock.unlock();
        std::fwrite(kExport.data(), 1, kExport.size(), pipe);
        std::fclose(pipe);
    });
    Fill(input, script, "lib", "books");
    const auto start = std::chrono::steady_clock::now();
    View.OnEvents = [&] {
        // Stop is clicked only after 300 ms, so a single round of events at the start of the run
        // is not enough: events must keep being handled while the pipe is silent.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
            return;
        }
        Rules.StopClick();
        std::lock_guard lock(mutex);
        clicked = true;
        changed.notify_all();
    };

    ClickStart();
    // Must come before timedOut is read and before the locals go. Destroying a thread that is
    // still joinable ends the program.
    writer.join();

    EXPECT_FALSE(timedOut) << "Stop was not clicked while the export was awaited";
    EXPECT_EQ(ReadAll(script), kFirstRecord);
    ASSERT_EQ(View.Boxes.size(), 1u);
    EXPECT_EQ(View.Boxes[0].Caption, "Готово");
}
#endif

struct TRunErrorCase {
    const char* Name;
    const char* Input;
    // Written to the input file unless it is empty; an empty Content leaves the input missing.
    std::string Content;
    const char* Script;
    const char* Table;
    // The start of the expected text. {input} and {script} stand for full paths, which are known
    // only once the temporary folder exists.
    const char* Message;
};

class WindowRulesErrorTest : public WindowRulesTest,
                             public ::testing::WithParamInterface<TRunErrorCase> {};

// An error takes another way than a run's outcome: it leaves StartClick with the inputs restored,
// and only then does Guarded show its box, under a different caption.
TEST_P(WindowRulesErrorTest, RestoresIdleThenReachesTheErrorDisplay) {
    const TRunErrorCase& run = GetParam();
    // An empty name skips Path(), so that the field stays empty and does not become a path in the
    // temporary folder.
    const std::string input = *run.Input == '\0' ? "" : Path(run.Input).string();
    // The cases write folders with "/"; make_preferred() turns that into the platform's own
    // separator, for both the field and the expected message.
    const std::string script = (FDir / std::filesystem::path(run.Script).make_preferred()).string();
    if (!run.Content.empty()) {
        WriteAll(input, run.Content);
    }
    Fill(input, script, "lib", run.Table);

    ClickStart();

    ASSERT_EQ(View.Boxes.size(), 1u);
    const TBox& box = View.Boxes[0];
    EXPECT_EQ(box.Icon, TBoxIcon::Error);
    EXPECT_EQ(box.Caption, "Quenlo");
    std::string message = run.Message;
    for (auto [name, value] : {std::pair{"{input}", input}, std::pair{"{script}", script}}) {
        if (auto at = message.find(name); at != std::string::npos) {
            message.replace(at, std::string_view(name).size(), value);
        }
    }
    // Only the beginning is compared, and the full text is printed on failure. substr() from 0 is
    // valid even when the text is shorter than the message.
    EXPECT_EQ(box.Text.substr(0, message.size()), message) << box.Text;
    EXPECT_FALSE(box.Running) << "the window is Idle before the error is shown";
    EXPECT_FALSE(std::filesystem::exists(script));
    EXPECT_EQ(View.RunningShown, (std::vector<bool>{true, false}));
    EXPECT_EQ(Rules.State(), TRunState::Idle);
}

// "bad name" is not blank, so it ends at the error display and not in the failure outcome box that
// a blank table name gives.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowRulesErrorTest,
    ::testing::Values(
        TRunErrorCase{"missing input file", "missing.txt", "", "out.sql", "books",
                      "Cannot open file \"{input}\". "},
        TRunErrorCase{"Cyrillic input file name", "нет такого.txt", "", "out.sql", "books",
                      "Cannot open file \"{input}\". "},
        TRunErrorCase{"empty input file name", "", "", "out.sql", "books", "Cannot open file"},
        TRunErrorCase{"script in a missing folder", "books.txt", kExport, "no/such/out.sql",
                      "books", "Cannot create file \"{script}\". "},
        TRunErrorCase{"refused line", "books.txt", "1 a='x'\r\n2 just text\r\n", "out.sql", "books",
                      "Cannot convert file \"{input}\". Line 2: "},
        TRunErrorCase{"invalid table name", "books.txt", kExport, "out.sql", "bad name",
                      "Invalid table name \"bad name\""}),
    CaseName());

// Without records the script holds at most the USE line: a lone line of asterisks adds no INSERT,
// and without a database name the script is created empty.
TEST_F(WindowRulesTest, EmptyOrOneLineExportCompletesAtZeroPercent) {
    struct {
        std::string Content;
        std::string Database;
        std::string Expected;
    } const cases[] = {
        {"", "lib", "USE lib;\r\n"}, {"", "", ""}, {"*****\r\n", "lib", "USE lib;\r\n"}};
    for (const auto& run : cases) {
        SCOPED_TRACE("export \"" + run.Content + "\", database \"" + run.Database + "\"");
        View = TFakeView();
        const std::string input = Write("empty.txt", run.Content);
        const std::string script = Path("empty.sql").string();
        Fill(input, script, run.Database, "books");

        ClickStart();

        ASSERT_EQ(View.Boxes.size(), 1u);
        EXPECT_EQ(View.Boxes[0].Caption, "Готово");
        EXPECT_EQ(ReadAll(script), run.Expected);
        // With at most one line the gauge has no span to fill, and PercentDone gives 0 there.
        EXPECT_EQ(PercentDone(0, View.MaxValue, View.Progress), 0);
    }
}

TEST_F(WindowRulesTest, ClosingDuringARunWaitsForItsEnd) {
    const std::string input = Write("books.txt", kExport);
    const std::string script = Path("books.sql").string();
    Fill(input, script, "lib", "books");
    View.OnEvents = [&] {
        // Asks on every round of events. Each request is refused, and together they lead to a
        // single CloseLater() call once the run has ended.
        EXPECT_FALSE(Rules.CloseAsked()) << "the window closed during the run";
        EXPECT_EQ(Rules.State(), TRunState::CloseAsked);
        EXPECT_EQ(View.CloseCalls, 0);
    };

    ClickStart();

    // Unlike Stop, a request to close does not cut the run short: all five records are written and
    // the outcome box is still shown.
    EXPECT_EQ(ReadAll(script), kScript);
    ASSERT_EQ(View.Boxes.size(), 1u);
    EXPECT_EQ(View.Boxes[0].Caption, "Готово");
    EXPECT_EQ(View.CloseCalls, 1);
    EXPECT_TRUE(Rules.CloseAsked()) << "an Idle window closes at once";
}

TEST_F(WindowRulesTest, FileDialogsConfirmedOrCancelled) {
    struct {
        bool Open;
        bool Confirmed;
    } const cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& click : cases) {
        SCOPED_TRACE(std::string(click.Open ? "open" : "save") +
                     (click.Confirmed ? " confirmed" : " cancelled"));
        View = TFakeView();
        const TField field = click.Open ? TField::RUSMARCFileName : TField::MySQLFileName;
        View.Fields[field] = "typed before";
        const std::string chosen = Path("выбранный файл.txt").string();
        if (click.Confirmed) {
            // Left unset, Answer stands for a cancelled dialog, and the field must then keep its
            // text.
            View.Answer = chosen;
        }

        click.Open ? Rules.OpenRUSMARCFileClick() : Rules.SaveMySQLFileClick();

        const auto& dialog = click.Open ? kOpenDialog : kSaveDialog;
        EXPECT_EQ(View.DialogsShown, std::vector<std::string>{std::string(dialog.Title)});
        EXPECT_EQ(View.Fields[field], click.Confirmed ? chosen : "typed before");
    }
}

struct TScaleCase {
    const char* Name;
    std::int64_t Position;
    std::int64_t Max;
    // The maximum that Process must hand to the view. A Max that fits in an int passes unchanged,
    // even -1.
    int GaugeMax;
    int Percent;
};

class WindowRulesScaleTest : public WindowRulesTest,
                             public ::testing::WithParamInterface<TScaleCase> {};

TEST_P(WindowRulesScaleTest, ProcessScalesPositionsIntoTheGauge) {
    const TScaleCase& report = GetParam();

    EXPECT_FALSE(Rules.Process(report.Position, report.Max));

    EXPECT_EQ(View.MaxValue, report.GaugeMax);
    EXPECT_EQ(PercentDone(0, View.MaxValue, View.Progress), report.Percent);
}

constexpr std::int64_t kHuge = std::int64_t{1} << 40;
// The scaled rows agree with halving both numbers until the maximum fits in an int: 2^40 is still
// one too big after nine halvings, at 2^31, and becomes 2^30 after ten. INT64_MAX loses 32 bits
// and gives INT_MAX, while 2^62 becomes 2^30, just over half, so 50%. INT_MAX / 4 is just under a
// quarter and rounds down to 24%.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowRulesScaleTest,
    ::testing::Values(TScaleCase{"small export, middle", 5, 10, 10, 50},
                      TScaleCase{"empty export", 0, -1, -1, 0},
                      TScaleCase{"maximum at the 32-bit limit", INT_MAX / 4, INT_MAX, INT_MAX, 24},
                      TScaleCase{"beyond 32 bits, middle", kHuge / 2, kHuge, 1 << 30, 50},
                      TScaleCase{"beyond 32 bits, last report past the maximum", kHuge + 1, kHuge,
                                 1 << 30, 100},
                      TScaleCase{"largest export", std::int64_t{1} << 62, INT64_MAX, INT_MAX, 50}),
    CaseName());

// Events go through on every report up to the first that can stop the run, later only now and
// then; a click on Stop during a report is answered by that report.
TEST_F(WindowRulesTest, ProcessLetsEventsThroughEagerlyThenNowAndThen) {
    // Stop is clicked inside the first report, and that same call must return true, so the request
    // has to be looked at after the events are handled.
    View.OnEvents = [&] { Rules.StopClick(); };
    EXPECT_TRUE(Rules.Process(0, 1000));
    View.OnEvents = nullptr;
    for (int report = 1; report < 1000; ++report) {
        Rules.Process(report, 1000);
    }
    // Report 0 and the 999 after it make 1000. Progress is shown on each of them, but events are
    // handled on fewer than half, and at least three times, as the converter first looks at the
    // answer on its third report.
    EXPECT_GE(View.EventsHandled, 3);
    EXPECT_LT(View.EventsHandled, 500);
    EXPECT_EQ(View.ProgressShown, 1000);
}

TEST(PercentDoneTest, ClampsAndRoundsDown) {
    EXPECT_EQ(PercentDone(0, 3, 1), 33);
    EXPECT_EQ(PercentDone(0, 10, 11), 100);
    EXPECT_EQ(PercentDone(0, 10, -5), 0);
    EXPECT_EQ(PercentDone(5, 5, 5), 0);
    // From INT_MIN to 0 is 2^31 and the whole span is 2^32 - 1, both too big for an int; their
    // ratio is just over one half.
    EXPECT_EQ(PercentDone(INT_MIN, INT_MAX, 0), 50);
}

TEST(WindowTextsTest, CaptionCarriesTheBuildsVersion) {
    // Neighbouring string literals are joined into one, so QUENLO_VERSION has to be defined as a
    // quoted string.
    EXPECT_EQ(WindowTexts::Caption(), "Quenlo v" QUENLO_VERSION);
}

} // namespace
