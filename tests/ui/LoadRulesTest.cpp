// The loading window's behaviour with a fake view, a fake load and a fake settings store: the
// controls and their mnemonics, which are enabled when, the checks before a run, the states, the
// refusals listed, stop and close, the boxes, the settings kept without the password and the
// progress redraw rate.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "LoadRules.h"
#include "quenlo/Charset.h"

namespace {

using namespace std::chrono_literals;
using TControl = TLoadControl;

struct TBox {
    TLoadBoxIcon Icon;
    std::string Text;
};

// Keeps the controls' contents in maps that the tests read and write directly, and records what
// the rules show. Writing into Texts or Checks tells the rules nothing: a test that wants the
// enabling to follow calls Rules.OptionToggled(), or starts and ends a run.
class TFakeLoadView : public TLoadView {
public:
    // operator[] adds an empty entry for a control that was not set, so even reading a text leaves
    // a trace in the map. Checked() likewise gives false for a box nobody touched.
    std::string Text(TControl control) override { return Texts[control]; }
    void SetText(TControl control, const std::string& text) override { Texts[control] = text; }
    bool Checked(TControl control) override { return Checks[control]; }
    void SetChecked(TControl control, bool checked) override { Checks[control] = checked; }
    void SetEnabled(TControl control, bool enabled) override { EnabledNow[control] = enabled; }
    void Focus(TControl control) override { Focused = control; }
    void ShowProgress(const std::string& text) override { ProgressShown.push_back(text); }
    void ShowOutcome(const std::string& text) override { Outcome = text; }
    void ClearReport() override { Report.clear(); }
    void AddReport(const std::string& line) override { Report.push_back(line); }
    void ShowBox(TLoadBoxIcon icon, std::string_view text) override {
        // The text is copied, since the view may point at a string that is gone once the call
        // returns.
        Boxes.push_back({icon, std::string(text)});
    }
    bool Ask(std::string_view question) override {
        Questions.emplace_back(question);
        // Runs inside the call and before the answer, standing for what happens while the question
        // is still open. Calling an empty std::function would throw, hence the test.
        if (WhileAsking) {
            WhileAsking();
        }
        return Answer;
    }
    std::optional<std::string> ChooseFile(const TLoadDialog& dialog,
                                          const std::string& folder) override {
        // The dialog is recorded before the answer is given, so a cancelled one (Chosen empty)
        // counts too. DialogSaves grows in step with Dialogs, entry for entry.
        Dialogs.push_back({std::string(dialog.Kind.Title), folder});
        DialogSaves.push_back(dialog.Save);
        return Chosen;
    }
    void CloseLater() override { ++CloseCalls; }

    // at() throws for a control the rules have neither enabled nor disabled, so a forgotten one
    // fails the test instead of passing as disabled.
    bool Enabled(TControl control) { return EnabledNow.at(control); }

    std::map<TControl, std::string> Texts;
    std::map<TControl, bool> Checks;
    std::map<TControl, bool> EnabledNow;
    std::optional<TControl> Focused;
    std::vector<std::string> ProgressShown;
    std::string Outcome;
    std::vector<std::string> Report;
    std::vector<TBox> Boxes;
    std::vector<std::string> Questions;
    std::function<void()> WhileAsking;
    bool Answer = false;
    struct TDialogShown {
        std::string Title;
        std::string Folder;
    };
    std::vector<TDialogShown> Dialogs;
    std::vector<bool> DialogSaves;
    std::optional<std::string> Chosen;
    int CloseCalls = 0;
};

enum class TCall { Check, Load, SaveScript };

// Starts nothing: it records the call and returns. The test then plays the part of the run by
// calling Rules.Refused(), Progress(), Finished() or Failed() itself, which makes the order of
// events exact and needs no threads.
class TFakeRunner : public TLoadRunner {
public:
    void Check(const TLoadRequest& request, TLoadEvents&) override {
        Calls.push_back({TCall::Check, request});
    }
    void Load(const TLoadRequest& request, TLoadEvents&) override {
        Calls.push_back({TCall::Load, request});
    }
    void SaveScript(const TLoadRequest& request, TLoadEvents&) override {
        // The call is recorded before the throw, so a refused start still shows in Calls. Refuse
        // acts on this method alone; Check() and Load() pay it no attention.
        Calls.push_back({TCall::SaveScript, request});
        if (Refuse) {
            throw std::runtime_error("cannot start");
        }
    }
    // Counts the request and ends nothing: the rules stay in their running state until the test
    // reports the end.
    void Stop() override { ++Stops; }

    struct TRun {
        TCall Call;
        // A copy taken at the start, so what the window or the rules change afterwards does not
        // reach it.
        TLoadRequest Request;
    };
    std::vector<TRun> Calls;
    int Stops = 0;
    bool Refuse = false;
};

// Values is what the next Open() reads back. Written keeps the writes one after another, even
// those overwritten later, so that a secret stored for a moment would still be found.
class TFakeSettings : public TLoadSettings {
public:
    std::optional<std::string> Read(std::string_view key) override {
        const auto found = Values.find(std::string(key));
        return found == Values.end() ? std::nullopt : std::optional(found->second);
    }
    void Write(std::string_view key, const std::string& value) override {
        Values[std::string(key)] = value;
        Written.push_back(std::string(key) + "=" + value);
    }
    std::map<std::string, std::string> Values;
    std::vector<std::string> Written;
};

// The inputs that must be off while a run is under way. The fields that hang on an option (CaFile,
// RejectsFile, Separator and the browse buttons of the first two) are left out, since they can be
// off for their option alone.
const std::vector<TControl> kInputs{
    TControl::ExportFile,  TControl::BrowseExport, TControl::Charset, TControl::Check,
    TControl::Server,      TControl::Port,         TControl::User,    TControl::Password,
    TControl::Tls,         TControl::Database,     TControl::Table,   TControl::CreateTable,
    TControl::SkipRejects, TControl::JoinRepeated, TControl::Load,    TControl::SaveScript};

class LoadRulesTest : public ::testing::Test {
protected:
    // A test starts with the window already opened, the defaults filled in and the settings store
    // empty. Loops that replace the view have to call Open() again.
    LoadRulesTest() { Rules.Open(); }

    // A filled window that can load as it stands.
    void Fill() {
        // Server, port, charset and options are left as they are: after Open() they hold the
        // defaults, and in a loop they keep what the round before put there. The blanks around the
        // user and the database are there to show that the request is trimmed.
        View.Texts[TControl::ExportFile] = "/home/reader/exports/books.txt";
        View.Texts[TControl::User] = " loader ";
        // Eleven characters, short enough for the common string implementations to hold inside the
        // object, which TheRulesKeepNoBytesOfThePassword needs.
        View.Texts[TControl::Password] = "s3cret-Pa55";
        View.Texts[TControl::Database] = " lib ";
        View.Texts[TControl::Table] = "books";
    }

    // Rules is built from the members above it and reads the clock through this, so it has to stay
    // last: members are built in the order declared and destroyed in the reverse order.
    TFakeLoadView View;
    TFakeRunner Runner;
    TFakeSettings Settings;
    // The clock stands still until a test moves it, so no test waits for real time.
    std::chrono::steady_clock::time_point Now{};
    TLoadRules Rules{View, Runner, Settings, [this] { return Now; }};
};

// The code point of a one- or two-byte UTF-8 letter, in lower case for Latin and Cyrillic.
char32_t LowerLetter(std::string_view letter) {
    // letter must not be empty. The cast matters where char is signed: a lead byte such as 0xD0
    // would otherwise turn into a huge code.
    char32_t code = static_cast<unsigned char>(letter[0]);
    if (letter.size() == 2) {
        // Five bits come from the first byte and six from the second: П is D0 9F, so 0x10 shifted
        // by six is 0x400, and with 0x1F it gives 0x41F.
        code = ((code & 0x1F) << 6) | (static_cast<unsigned char>(letter[1]) & 0x3F);
    }
    // In both ranges the small letter lies 0x20 above the capital: П, 0x41F, becomes 0x43F.
    if ((code >= U'A' && code <= U'Z') || (code >= U'А' && code <= U'Я')) {
        return code + 0x20;
    }
    // Ё (0x401) lies outside А to Я and its small letter (0x451) is 0x50 away, so it needs a case
    // of its own. A letter that is small already comes back unchanged.
    return code == U'Ё' ? U'ё' : code;
}

TEST(LoadControlsTest, TabOrderIsReadingOrderOfTheGroups) {
    std::vector<std::string_view> labels;
    std::vector<TLoadGroup> groups;
    for (const TControl control : LoadTabOrder()) {
        labels.push_back(LabelOf(control));
        groups.push_back(GroupOf(control));
    }
    // An empty string is a control without a label, and "…" is a browse button. The comparison
    // goes by position, so moving a control in the tab order means moving its line here.
    const std::vector<std::string_view> expected{"Файл RUSMARC:",
                                                 "…",
                                                 "Кодировка:",
                                                 "Проверить",
                                                 "Сервер:",
                                                 "Порт:",
                                                 "Пользователь:",
                                                 "Пароль:",
                                                 "Защищённое соединение (TLS)",
                                                 "Сертификат центра (CA):",
                                                 "…",
                                                 "База данных:",
                                                 "Таблица:",
                                                 "Создать таблицу, если её нет",
                                                 "Пропускать неверные записи в файл:",
                                                 "",
                                                 "…",
                                                 "Объединять повторяющиеся поля через:",
                                                 "",
                                                 "Загрузить",
                                                 "Сохранить сценарий…",
                                                 "Остановить",
                                                 ""};
    EXPECT_EQ(labels, expected);
    // Sorted groups mean that the tab order does not come back to a group once it has left it.
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
    EXPECT_EQ(KindOf(TControl::Password), TControlKind::Secret);
    EXPECT_EQ(KindOf(TControl::Charset), TControlKind::Choice);
    // Labels repeat ("…" and the empty one), so a control listed twice in place of another could
    // pass the comparison above; the set of controls would then be smaller than the list.
    EXPECT_EQ(std::set(LoadTabOrder().begin(), LoadTabOrder().end()).size(), expected.size());
}

TEST(LoadControlsTest, EveryLabelHasItsOwnMnemonicFromItsText) {
    std::map<char32_t, TControl> taken;
    for (const TControl control : LoadTabOrder()) {
        const std::string_view label = LabelOf(control);
        const std::string_view letter = MnemonicOf(control);
        // Browse buttons share one label and some controls have none, so neither kind can have a
        // letter of its own; they must give an empty one.
        if (label.empty() || label == LoadTexts::kBrowse) {
            EXPECT_EQ(letter, "");
            continue;
        }
        SCOPED_TRACE(std::string(label));
        ASSERT_FALSE(letter.empty());
        EXPECT_NE(label.find(letter), std::string_view::npos);
        // When the letter is taken, emplace() changes nothing and returns the entry already there,
        // so the message can name the control that had it first. Letters are compared in lower
        // case because a mnemonic is the same key in either case.
        const auto [at, fresh] = taken.emplace(LowerLetter(letter), control);
        EXPECT_TRUE(fresh) << "same letter as " << LabelOf(at->second);
    }
    // The mark goes right before the letter, wherever that stands in the label: the second place
    // in "П&орт:", the first in "&Файл". A control without a label gets no mark.
    EXPECT_EQ(MarkedLabel(TControl::Port), "П&орт:");
    EXPECT_EQ(MarkedLabel(TControl::ExportFile), "&Файл RUSMARC:");
    EXPECT_EQ(MarkedLabel(TControl::Report), "");
}

TEST(LoadControlsTest, CharsetsAreDetectionThenEveryAcceptedSet) {
    const std::vector<std::string> choices = CharsetChoices();
    // The length has to be settled before std::equal below, which takes as many elements from the
    // accepted sets as there are choices after the first and would run past their end if there
    // were more.
    ASSERT_EQ(choices.size(), quenlo::AcceptedCharsets().size() + 1);
    EXPECT_EQ(choices[0], "Определить автоматически");
    EXPECT_TRUE(std::equal(choices.begin() + 1, choices.end(), quenlo::AcceptedCharsets().begin()));
    for (const char* name : {"cp1251", "utf8mb4", "koi8r", "cp866"}) {
        EXPECT_NE(std::find(choices.begin(), choices.end(), name), choices.end()) << name;
    }
}

struct TEnabledCase {
    TLoadState State;
    bool Tls, Skip, Join;
    TControl Control;
    bool Enabled;
};

TEST(LoadControlsTest, FieldsFollowTheirOptionAndAreLockedDuringARun) {
    // An option opens its own fields and not another's: with Skip on, RejectsFile is open and
    // CaFile shut. During a run an option that is on no longer opens its field (CaFile while
    // Saving, Separator while Loading). Stop goes the other way, on while Checking or Loading and
    // off when Idle or Stopped, and Report stays on during a load so that its lines can be read.
    const std::vector<TEnabledCase> cases{
        {TLoadState::Idle, false, false, false, TControl::CaFile, false},
        {TLoadState::Idle, true, false, false, TControl::CaFile, true},
        {TLoadState::Idle, true, false, false, TControl::BrowseCa, true},
        {TLoadState::Idle, false, true, false, TControl::CaFile, false},
        {TLoadState::Idle, false, true, false, TControl::RejectsFile, true},
        {TLoadState::Idle, false, true, false, TControl::BrowseRejects, true},
        {TLoadState::Idle, false, false, true, TControl::RejectsFile, false},
        {TLoadState::Idle, false, false, true, TControl::Separator, true},
        {TLoadState::Done, false, false, false, TControl::Separator, false},
        {TLoadState::Failed, false, false, false, TControl::Load, true},
        {TLoadState::Stopped, false, false, false, TControl::Stop, false},
        {TLoadState::Idle, false, false, false, TControl::Stop, false},
        {TLoadState::Loading, true, true, true, TControl::Stop, true},
        {TLoadState::Checking, false, false, false, TControl::Stop, true},
        {TLoadState::Saving, true, true, true, TControl::CaFile, false},
        {TLoadState::Loading, true, true, true, TControl::Separator, false},
        {TLoadState::Loading, false, false, false, TControl::Password, false},
        {TLoadState::Checking, false, false, false, TControl::Load, false},
        {TLoadState::Loading, false, false, false, TControl::Report, true},
    };
    for (const TEnabledCase& c : cases) {
        SCOPED_TRACE(std::string(LabelOf(c.Control)) + " in state " +
                     std::to_string(static_cast<int>(c.State)));
        // Enabled() is called without an object and decides from its arguments alone, so the table
        // needs no window and no run to reach a state.
        EXPECT_EQ(TLoadRules::Enabled(c.Control, c.State, c.Tls, c.Skip, c.Join), c.Enabled);
    }
}

TEST_F(LoadRulesTest, OpensWithDefaultsAndTheOptionFieldsOff) {
    EXPECT_EQ(View.Texts[TControl::Server], "localhost");
    EXPECT_EQ(View.Texts[TControl::Port], "3306");
    EXPECT_EQ(View.Texts[TControl::Charset], "Определить автоматически");
    EXPECT_EQ(View.Texts[TControl::Password], "");
    // Stop is off because nothing runs, the others because their options start unticked.
    for (const TControl control : {TControl::CaFile, TControl::BrowseCa, TControl::RejectsFile,
                                   TControl::BrowseRejects, TControl::Separator, TControl::Stop}) {
        EXPECT_FALSE(View.Enabled(control)) << LabelOf(control);
    }
    EXPECT_TRUE(View.Enabled(TControl::Load));
    EXPECT_EQ(View.Focused, TControl::ExportFile);

    // The tick is put straight into the fake, so the rules learn of it only through
    // OptionToggled().
    View.Checks[TControl::Tls] = true;
    Rules.OptionToggled();
    EXPECT_TRUE(View.Enabled(TControl::CaFile));
    EXPECT_FALSE(View.Enabled(TControl::Separator));
}

// Follows one load from the click to its end, then checks that a late report is dropped and that a
// second run clears the first one's list and outcome.
TEST_F(LoadRulesTest, LoadRunsWithTheFieldsAndListsEachRefusal) {
    Fill();
    View.Texts[TControl::Charset] = "cp1251";
    View.Checks[TControl::CreateTable] = true;
    View.Checks[TControl::JoinRepeated] = true;
    View.Texts[TControl::Separator] = " ";
    View.Texts[TControl::CaFile] = "/etc/ca.pem"; // TLS is off: not asked for

    Rules.LoadClick();

    ASSERT_EQ(Runner.Calls.size(), 1u);
    EXPECT_EQ(Runner.Calls[0].Call, TCall::Load);
    const TLoadRequest& request = Runner.Calls[0].Request;
    EXPECT_EQ(request.ExportFile, "/home/reader/exports/books.txt");
    EXPECT_EQ(request.Charset, "cp1251");
    EXPECT_EQ(request.Server, "localhost");
    EXPECT_EQ(request.Port, 3306u);
    // Fill() gave " loader " and, for the database, " lib ": both arrive trimmed. The separator
    // below is a single blank and must arrive untouched.
    EXPECT_EQ(request.User, "loader");
    EXPECT_EQ(request.Password, "s3cret-Pa55");
    EXPECT_FALSE(request.Tls);
    EXPECT_EQ(request.CaFile, "");
    EXPECT_EQ(request.Database, "lib");
    EXPECT_EQ(request.Table, "books");
    EXPECT_TRUE(request.CreateTable);
    // Skipping is off, so the request carries no file at all, which is not the same as an empty
    // name.
    EXPECT_EQ(request.RejectsFile, std::nullopt);
    EXPECT_EQ(request.JoinSeparator, " ") << "a space is a separator";
    EXPECT_EQ(Rules.State(), TLoadState::Loading);
    for (const TControl control : kInputs) {
        EXPECT_FALSE(View.Enabled(control)) << LabelOf(control);
    }
    EXPECT_TRUE(View.Enabled(TControl::Stop));

    Rules.Refused({"/home/reader/exports/books.txt", 1234, 57, "Data too long for column 'title'"});
    Rules.Refused({"books.txt", 2000, 90, "Incorrect integer value: 'x' for column 'year'"});
    // 998 loaded, 2 refused, 3400 ms: the outcome writes the time in seconds with a decimal comma,
    // "3,4 с".
    Rules.Finished({998, 2, 3400ms});

    EXPECT_EQ(Rules.State(), TLoadState::Done);
    // The first refusal came with a full path and the second with a bare name; both are listed by
    // the file name alone.
    EXPECT_EQ(View.Report,
              (std::vector<std::string>{
                  "books.txt, line 1234 (record 57): Data too long for column 'title'",
                  "books.txt, line 2000 (record 90): Incorrect integer value: 'x' for column "
                  "'year'"}));
    EXPECT_EQ(View.Outcome, "Загружено записей: 998 · отклонено: 2 · 3,4 с");
    EXPECT_TRUE(View.Boxes.empty());
    EXPECT_TRUE(View.Enabled(TControl::Load));
    EXPECT_TRUE(View.Enabled(TControl::Separator));
    EXPECT_FALSE(View.Enabled(TControl::Stop));

    // A report that comes after the end belongs to no run.
    Rules.Refused({"books.txt", 1, 1, "late"});
    EXPECT_EQ(View.Report.size(), 2u);

    // The next run starts with an empty list.
    Rules.LoadClick();
    EXPECT_TRUE(View.Report.empty());
    EXPECT_EQ(View.Outcome, "");
}

TEST_F(LoadRulesTest, CheckListsEveryProblemWithTheTotals) {
    View.Texts[TControl::ExportFile] = "/data/books.txt";
    View.Texts[TControl::Port] = "none"; // neither needed for a check
    View.Texts[TControl::Table] = "";

    Rules.CheckClick();

    ASSERT_EQ(Runner.Calls.size(), 1u);
    EXPECT_EQ(Runner.Calls[0].Call, TCall::Check);
    // The charset field still shows the detection entry, which must become an empty optional and
    // not be passed on as the name of a charset.
    EXPECT_EQ(Runner.Calls[0].Request.Charset, std::nullopt);
    EXPECT_EQ(Rules.State(), TLoadState::Checking);
    Rules.CheckProblem({12, "no '=' after the column name", "1 title"});
    Rules.CheckProblem({30, "column set again in the record", "2 author='B'"});
    Rules.CheckProblem({41, "line too long", ""});
    // In the order of the outcome text: 1200 lines, 100 records, 2 bad lines in 2 records, 1 field
    // set twice. The totals are taken from here, not counted from the three problems reported
    // above.
    Rules.CheckFinished({1200, 100, 2, 2, 1});

    // The text of the line follows its problem after a colon; the third problem has none and ends
    // without one.
    EXPECT_EQ(View.Report, (std::vector<std::string>{
                               "books.txt, line 12: no '=' after the column name: 1 title",
                               "books.txt, line 30: column set again in the record: 2 author='B'",
                               "books.txt, line 41: line too long"}));
    EXPECT_EQ(View.Outcome, "Строк: 1 200 · записей: 100 · неверных строк: 2 (в записях: 2) · "
                            "полей, заданных дважды: 1");
    EXPECT_EQ(Rules.State(), TLoadState::Done);
}

struct TRefusedFieldCase {
    const char* Name;
    // Applied to a window that Fill() has made ready to load, so what it breaks is the one reason
    // for the refusal.
    std::function<void(TFakeLoadView&)> Spoil;
    TControl Field;
    std::string Message;
};

TEST_F(LoadRulesTest, AWrongFieldIsNamedAndFocusedAndNothingRuns) {
    // The ports try both sides of the range (0 and 65536) and texts that a lenient parser would
    // take: "33o6" begins with digits. Blanks and tabs alone count as empty. The last case breaks
    // two fields and expects a single box, for the one that comes first in the window.
    const std::vector<TRefusedFieldCase> cases{
        {"no export", [](TFakeLoadView& v) { v.Texts[TControl::ExportFile] = " "; },
         TControl::ExportFile, "Поле «Файл RUSMARC»: укажите файл экспорта."},
        {"port 0", [](TFakeLoadView& v) { v.Texts[TControl::Port] = "0"; }, TControl::Port,
         "Поле «Порт»: укажите число от 1 до 65535."},
        {"port 65536", [](TFakeLoadView& v) { v.Texts[TControl::Port] = "65536"; }, TControl::Port,
         "Поле «Порт»: укажите число от 1 до 65535."},
        {"port blank", [](TFakeLoadView& v) { v.Texts[TControl::Port] = ""; }, TControl::Port,
         "Поле «Порт»: укажите число от 1 до 65535."},
        {"port with letters", [](TFakeLoadView& v) { v.Texts[TControl::Port] = "33o6"; },
         TControl::Port, "Поле «Порт»: укажите число от 1 до 65535."},
        {"port signed", [](TFakeLoadView& v) { v.Texts[TControl::Port] = "-1"; }, TControl::Port,
         "Поле «Порт»: укажите число от 1 до 65535."},
        {"no table", [](TFakeLoadView& v) { v.Texts[TControl::Table] = " \t"; }, TControl::Table,
         "Поле «Таблица»: укажите имя таблицы."},
        {"skipping without a file",
         [](TFakeLoadView& v) {
             v.Checks[TControl::SkipRejects] = true;
             v.Texts[TControl::RejectsFile] = "";
         },
         TControl::RejectsFile,
         "Поле «Пропускать неверные записи в файл»: укажите файл для неверных записей."},
        {"joining without a separator",
         [](TFakeLoadView& v) { v.Checks[TControl::JoinRepeated] = true; }, TControl::Separator,
         "Поле «Объединять повторяющиеся поля через»: укажите разделитель."},
        {"export before table",
         [](TFakeLoadView& v) {
             v.Texts[TControl::ExportFile] = "";
             v.Texts[TControl::Table] = "";
         },
         TControl::ExportFile, "Поле «Файл RUSMARC»: укажите файл экспорта."},
    };
    for (const TRefusedFieldCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Assigning keeps the object the rules refer to and clears its boxes, ticks and texts;
        // Open() and Fill() then put back a window that can load, so one case does not leak into
        // the next.
        View = TFakeLoadView();
        Rules.Open();
        Fill();
        c.Spoil(View);
        // Puts the focus somewhere other than the expected fields, so that finding it on the field
        // afterwards proves that the rules moved it.
        View.Focused = TControl::Load;

        Rules.EnterPressed();

        EXPECT_TRUE(Runner.Calls.empty());
        ASSERT_EQ(View.Boxes.size(), 1u);
        EXPECT_EQ(View.Boxes[0].Icon, TLoadBoxIcon::Warning);
        EXPECT_EQ(View.Boxes[0].Text, c.Message);
        EXPECT_EQ(View.Focused, c.Field);
        // A refused field is not a failed run: the state does not leave Idle and the fields stay
        // open for the correction.
        EXPECT_EQ(Rules.State(), TLoadState::Idle);
        EXPECT_TRUE(View.Enabled(TControl::Load));
    }
}

TEST_F(LoadRulesTest, PortsAtTheEndsOfTheRangeLoad) {
    // The second text has blanks around it, which are cut before the number is read.
    for (const auto& [text, port] : {std::pair{"1", 1u}, {" 65535 ", 65535u}}) {
        Fill();
        View.Texts[TControl::Port] = text;
        Rules.LoadClick();
        ASSERT_FALSE(Runner.Calls.empty()) << text;
        EXPECT_EQ(Runner.Calls.back().Request.Port, port);
        // Ends the run, or the click of the next round would be ignored because a load is still
        // under way.
        Rules.Finished({});
    }
    EXPECT_TRUE(View.Boxes.empty());
}

TEST_F(LoadRulesTest, SaveScriptAsksForItsFileWithoutNeedingAServer) {
    Fill();
    // A blank port would stop a load, as AWrongFieldIsNamedAndFocusedAndNothingRuns shows, but a
    // script is written without a connection.
    View.Texts[TControl::Port] = "";
    View.Checks[TControl::SkipRejects] = true;
    View.Texts[TControl::RejectsFile] = "/data/bad.txt";

    Rules.SaveScriptClick(); // cancelled
    EXPECT_TRUE(Runner.Calls.empty());
    EXPECT_EQ(Rules.State(), TLoadState::Idle);

    View.Chosen = "/data/out/books.sql";
    Rules.SaveScriptClick();
    ASSERT_EQ(Runner.Calls.size(), 1u);
    EXPECT_EQ(Runner.Calls[0].Call, TCall::SaveScript);
    EXPECT_EQ(Runner.Calls[0].Request.ScriptFile, "/data/out/books.sql");
    EXPECT_EQ(Runner.Calls[0].Request.RejectsFile, "/data/bad.txt");
    EXPECT_EQ(Rules.State(), TLoadState::Saving);
    // The cancelled dialog is counted as well, and both ask for a file to save, not one to open.
    EXPECT_EQ(View.DialogSaves, (std::vector<bool>{true, true}));
    Rules.Finished({1000, 3, 1250ms});
    // 1250 ms lies exactly between two tenths and is shown as 1,2.
    EXPECT_EQ(View.Outcome, "Сценарий сохранён · записей: 1 000 · отклонено: 3 · 1,2 с");

    // The next script's dialog opens where the last one was saved.
    Rules.SaveScriptClick();
    EXPECT_EQ(View.Dialogs.back().Folder, "/data/out");
}

TEST_F(LoadRulesTest, ARunnerThatCannotStartFailsTheRun) {
    Fill();
    // The fake throws from inside SaveScript(), so the rules have to catch it in the click itself;
    // no Failed() event follows.
    Runner.Refuse = true;
    View.Chosen = "/data/books.sql";

    Rules.SaveScriptClick();

    EXPECT_EQ(Rules.State(), TLoadState::Failed);
    ASSERT_EQ(View.Boxes.size(), 1u);
    // The rules' own words come first, then a blank line and the text of the exception.
    EXPECT_EQ(View.Boxes[0].Text, "Сценарий не сохранён.\n\ncannot start");
    EXPECT_TRUE(View.Enabled(TControl::SaveScript));
}

TEST_F(LoadRulesTest, BrowsingFillsTheFieldAndRemembersItsFolder) {
    View.Chosen = "/home/reader/exports/books.txt";
    Rules.BrowseClick(TControl::BrowseExport);
    EXPECT_EQ(View.Texts[TControl::ExportFile], "/home/reader/exports/books.txt");

    View.Chosen = "/etc/ssl/ca.pem";
    Rules.BrowseClick(TControl::BrowseCa);
    EXPECT_EQ(View.Texts[TControl::CaFile], "/etc/ssl/ca.pem");

    // An empty choice is a cancelled dialog: the field must keep what it had.
    View.Chosen = std::nullopt;
    Rules.BrowseClick(TControl::BrowseExport);
    EXPECT_EQ(View.Texts[TControl::ExportFile], "/home/reader/exports/books.txt");
    ASSERT_EQ(View.Dialogs.size(), 3u);
    EXPECT_EQ(View.Dialogs[0].Folder, "");
    // The certificate was chosen in between from /etc/ssl, yet the export's dialog opens in the
    // export's folder: the two buttons remember their folders apart.
    EXPECT_EQ(View.Dialogs[2].Folder, "/home/reader/exports");
    EXPECT_EQ(View.Dialogs[2].Title, View.Dialogs[0].Title);
    EXPECT_NE(View.Dialogs[1].Title, View.Dialogs[0].Title);
    EXPECT_EQ(View.DialogSaves, (std::vector<bool>{false, false, false}));
}

TEST_F(LoadRulesTest, TheFolderOfAFileAtTheRootIsTheRoot) {
    std::vector<std::pair<std::string, std::string>> cases{{"/books.txt", "/"},
                                                           {"/data/books.txt", "/data"}};
#ifdef _WIN32
    // The root of a drive keeps its backslash, because "C:" alone means the current folder on that
    // drive. The root of a share is complete without one.
    cases.insert(cases.end(), {{"C:\\books.txt", "C:\\"},
                               {"C:\\data\\books.txt", "C:\\data"},
                               {"\\\\server\\share\\books.txt", "\\\\server\\share"}});
#endif
    for (const auto& [file, folder] : cases) {
        View.Chosen = file;
        Rules.BrowseClick(TControl::BrowseExport);
        // The first click chooses the file and the second opens a dialog that shows which folder
        // was remembered from it.
        Rules.BrowseClick(TControl::BrowseExport);
        EXPECT_EQ(View.Dialogs.back().Folder, folder) << file;
    }
}

TEST_F(LoadRulesTest, EscStopsOnceAndTheStopIsShown) {
    Fill();
    Rules.EscapePressed(); // nothing to stop
    EXPECT_EQ(Runner.Stops, 0);

    Rules.EnterPressed();
    Rules.EnterPressed(); // a run is under way: no second one
    ASSERT_EQ(Runner.Calls.size(), 1u);
    Rules.EscapePressed();
    // Esc has already asked the runner to stop, so this click must not ask again: one run gets one
    // Stop().
    Rules.StopClick();
    EXPECT_EQ(Runner.Stops, 1);
    EXPECT_EQ(Rules.State(), TLoadState::Loading) << "the run ends when the load says so";

    // A stop comes back as a failure of the kind Stopped. The user asked for it, so it is told in
    // the outcome line and brings no box.
    Rules.Failed({TFailureKind::Stopped, ""});

    EXPECT_EQ(Rules.State(), TLoadState::Stopped);
    EXPECT_EQ(View.Outcome, "Загрузка остановлена: таблица не изменена");
    EXPECT_TRUE(View.Boxes.empty());
    EXPECT_TRUE(View.Enabled(TControl::Load));
    EXPECT_EQ(View.CloseCalls, 0);

    // The stop does not carry over to the next run.
    Rules.EnterPressed();
    Rules.EscapePressed();
    // One stop for each of the two runs: the mark that a stop was sent is cleared when a new run
    // starts.
    EXPECT_EQ(Runner.Stops, 2);
}

TEST_F(LoadRulesTest, ClosingWhenIdleNeedsNoQuestion) {
    // True lets the window close now; false, as in the tests below, keeps it open.
    EXPECT_TRUE(Rules.CloseAsked());
    EXPECT_TRUE(View.Questions.empty());
}

TEST_F(LoadRulesTest, ClosingDuringARunAsksAndNoGoesOn) {
    Fill();
    Rules.LoadClick();
    View.Answer = false;

    EXPECT_FALSE(Rules.CloseAsked());

    EXPECT_EQ(View.Questions, (std::vector<std::string>{"Прервать загрузку?"}));
    EXPECT_EQ(Runner.Stops, 0);
    EXPECT_EQ(Rules.State(), TLoadState::Loading);
    // After a No the end of the run is an ordinary one: it must neither close the window nor show
    // a box.
    Rules.Finished({5, 0, 10ms});
    EXPECT_EQ(View.CloseCalls, 0);
    EXPECT_TRUE(View.Boxes.empty());
}

TEST_F(LoadRulesTest, ClosingDuringARunWithYesRollsBackThenCloses) {
    Fill();
    Rules.LoadClick();
    View.Answer = true;

    // False although the answer was yes: the window has to outlive the run. The yes sends the
    // stop, and CloseLater() follows when the run reports its end.
    EXPECT_FALSE(Rules.CloseAsked());
    EXPECT_FALSE(Rules.CloseAsked()) << "asked once";

    EXPECT_EQ(View.Questions.size(), 1u);
    EXPECT_EQ(Runner.Stops, 1);
    EXPECT_EQ(View.CloseCalls, 0) << "the window waits for the rollback";
    Rules.Failed({TFailureKind::Stopped, ""});
    EXPECT_EQ(View.CloseCalls, 1);
    EXPECT_TRUE(View.Boxes.empty());
}

TEST_F(LoadRulesTest, ALoadThatCommittedBeforeTheStopSaysSoBeforeClosing) {
    Fill();
    Rules.LoadClick();
    View.Answer = true;
    Rules.CloseAsked();

    // The stop came too late and the run ends as finished, so the records are in the table. The
    // user believes the load was broken off and the outcome line goes away with the window, so a
    // box has to tell.
    Rules.Finished({10, 0, 1000ms});

    EXPECT_EQ(View.CloseCalls, 1);
    ASSERT_EQ(View.Boxes.size(), 1u);
    EXPECT_EQ(View.Boxes[0].Icon, TLoadBoxIcon::Information);
    EXPECT_EQ(View.Boxes[0].Text, "Загрузка уже завершилась, её не остановить: Загружено записей: "
                                  "10 · отклонено: 0 · 1,0 с.");
}

TEST_F(LoadRulesTest, ARunEndingWhileTheQuestionWaitsLeavesTheAnswerToClosing) {
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "yes" : "no");
        Fill();
        Rules.LoadClick();
        View.Answer = answer;
        // The run ends inside Ask(), so the state seen before the question is out of date when the
        // answer arrives, and the rules must look at it again.
        View.WhileAsking = [this] { Rules.Finished({1, 0, 5ms}); };

        // With nothing left to stop, a yes closes at once through the returned true. Waiting for
        // the end of the run would wait for an event that has already come.
        EXPECT_EQ(Rules.CloseAsked(), answer);

        EXPECT_EQ(Runner.Stops, 0);
        EXPECT_EQ(View.CloseCalls, 0) << "closing now, not later";
        View.WhileAsking = nullptr;
    }
}

struct TFailureCase {
    TFailureKind Kind;
    std::string Words;
    std::string Text;
    TControl Focus; // the field to mend
};

TEST_F(LoadRulesTest, AFailureSaysWhatToDoThenTheServersWords) {
    // The rules' advice comes first, then a blank line and the server's own words. The user,
    // database, table and server in it are those of the request, hence "loader" and "lib" without
    // blanks. With no words from the server the advice stands alone, with no blank line after it.
    const std::vector<TFailureCase> cases{
        {TFailureKind::WrongPassword,
         "Access denied for user 'loader'@'localhost' (using password: YES)",
         "Неверный пароль для пользователя loader на сервере db.example:3307. Введите пароль ещё "
         "раз или проверьте имя пользователя.\n\nAccess denied for user 'loader'@'localhost' "
         "(using password: YES)",
         TControl::Password},
        {TFailureKind::AccessDenied, "INSERT command denied to user 'loader'",
         "Пользователю loader не разрешено загружать в базу данных lib. Попросите администратора "
         "сервера выдать права или укажите другого пользователя.\n\nINSERT command denied to "
         "user 'loader'",
         TControl::User},
        {TFailureKind::Unreachable, "Can't connect to server on 'db.example' (111)",
         "Сервер не отвечает: db.example:3307. Проверьте имя сервера и порт и что сервер "
         "запущен.\n\nCan't connect to server on 'db.example' (111)",
         TControl::Server},
        {TFailureKind::UnknownDatabase, "Unknown database 'lib'",
         "На сервере db.example:3307 нет базы данных lib. Проверьте имя базы данных или создайте "
         "её.\n\nUnknown database 'lib'",
         TControl::Database},
        {TFailureKind::UnknownTable, "Table 'lib.books' doesn't exist",
         "В базе данных lib нет таблицы books. Проверьте имя таблицы или отметьте «Создать "
         "таблицу, если её нет».\n\nTable 'lib.books' doesn't exist",
         TControl::Table},
        {TFailureKind::TlsRefused, "TLS/SSL error: certificate verify failed",
         "Защищённое соединение с сервером db.example:3307 не установлено. Проверьте сертификат "
         "центра (CA) и что имя сервера совпадает с именем в его сертификате.\n\nTLS/SSL error: "
         "certificate verify failed",
         TControl::Tls},
        {TFailureKind::Other, "", "Загрузка не удалась, таблица не изменена.", TControl::Load},
        {TFailureKind::Other, "books.txt, line 7 (record 2): Data too long for column 'title'",
         "Загрузка не удалась, таблица не изменена.\n\nbooks.txt, line 7 (record 2): Data too "
         "long for column 'title'",
         TControl::Load},
    };
    for (const TFailureCase& c : cases) {
        SCOPED_TRACE(c.Words);
        // One window goes through all the cases, so the box of the case before has to be cleared
        // for the count below to hold.
        View.Boxes.clear();
        Fill();
        // Differs from the defaults, so that "db.example:3307" in a message can have come only
        // from these fields.
        View.Texts[TControl::Server] = "db.example";
        View.Texts[TControl::Port] = "3307";
        Rules.LoadClick();

        Rules.Failed({c.Kind, c.Words});

        EXPECT_EQ(Rules.State(), TLoadState::Failed);
        ASSERT_EQ(View.Boxes.size(), 1u);
        EXPECT_EQ(View.Boxes[0].Icon, TLoadBoxIcon::Error);
        EXPECT_EQ(View.Boxes[0].Text, c.Text);
        EXPECT_EQ(View.Outcome, "Загрузка не удалась: таблица не изменена");
        EXPECT_TRUE(View.Enabled(TControl::Load)) << "the box comes once the fields are back";
        // The focus goes to the field to mend. TLS is off in these cases, so a refused TLS leads
        // to its tick box; the next test has it on.
        EXPECT_EQ(View.Focused, c.Focus);
        // The password is not kept after the run was started.
        EXPECT_EQ(c.Text.find("s3cret"), std::string::npos);
    }
}

TEST_F(LoadRulesTest, ARefusedCertificateSendsTheFocusToTheCaWhenTlsWasAsked) {
    Fill();
    View.Checks[TControl::Tls] = true;
    View.Texts[TControl::CaFile] = "/etc/ssl/other-ca.pem";
    Rules.LoadClick();
    // With TLS on the certificate's path reaches the request; with it off, the same field is sent
    // empty.
    EXPECT_EQ(Runner.Calls.back().Request.CaFile, "/etc/ssl/other-ca.pem");

    Rules.Failed({TFailureKind::TlsRefused, "certificate verify failed"});

    // The option is already on, so what can be mended is the certificate file, not the tick.
    EXPECT_EQ(View.Focused, TControl::CaFile);
}

struct TEndCase {
    const char* Name;
    // Starts the run by its own button; the same kind of failure must then be worded differently
    // for a check, a load and a script.
    std::function<void(TLoadRules&)> Start;
    TFailureKind Kind;
    const char* Words;
    TLoadState State;
    std::string Outcome;
    std::string Box; // "" for none
    TControl Focus;
};

TEST_F(LoadRulesTest, EachRunNamesItsOwnEnd) {
    const auto check = [](TLoadRules& rules) { rules.CheckClick(); };
    const auto load = [](TLoadRules& rules) { rules.LoadClick(); };
    const auto save = [](TLoadRules& rules) { rules.SaveScriptClick(); };
    // A stopped run has no box, a failed one has. When the commit's answer is lost, nobody knows
    // whether the records are in the table, so that text must not claim, as other failures of a
    // load do, that the table is unchanged.
    const std::vector<TEndCase> cases{
        {"check stopped", check, TFailureKind::Stopped, "", TLoadState::Stopped,
         "Проверка остановлена", "", TControl::Check},
        {"load stopped", load, TFailureKind::Stopped, "", TLoadState::Stopped,
         "Загрузка остановлена: таблица не изменена", "", TControl::Load},
        {"save stopped", save, TFailureKind::Stopped, "", TLoadState::Stopped,
         "Сохранение остановлено: сценарий не записан", "", TControl::SaveScript},
        {"check failed", check, TFailureKind::Other, "cannot open 'books.txt'", TLoadState::Failed,
         "Проверка не удалась", "Проверка не удалась.\n\ncannot open 'books.txt'", TControl::Check},
        {"save failed", save, TFailureKind::Other, "disk full", TLoadState::Failed,
         "Сценарий не сохранён", "Сценарий не сохранён.\n\ndisk full", TControl::SaveScript},
        {"commit's answer lost", load, TFailureKind::CommitUnknown, "Lost connection",
         TLoadState::Failed, "Загрузка прервана: неизвестно, загружены ли записи",
         "Связь с сервером localhost:3306 прервалась, когда загрузка уже завершалась: "
         "неизвестно, загружены ли записи. Проверьте таблицу, прежде чем загружать снова."
         "\n\nLost connection",
         TControl::Load},
    };
    // The save cases need it: without a chosen file the dialog counts as cancelled and no run
    // starts.
    View.Chosen = "/data/books.sql";
    for (const TEndCase& c : cases) {
        SCOPED_TRACE(c.Name);
        View.Boxes.clear();
        Fill();
        c.Start(Rules);
        ASSERT_TRUE(Rules.Running());
        // The button that had the focus is disabled during a run, so the focus moves to Stop,
        // which is enabled, and goes back at the end to the control named by the case.
        EXPECT_EQ(View.Focused, TControl::Stop);

        Rules.Failed({c.Kind, c.Words});

        EXPECT_EQ(Rules.State(), c.State);
        EXPECT_EQ(View.Outcome, c.Outcome);
        if (c.Box.empty()) {
            EXPECT_TRUE(View.Boxes.empty());
        } else {
            ASSERT_EQ(View.Boxes.size(), 1u);
            EXPECT_EQ(View.Boxes[0].Text, c.Box);
        }
        EXPECT_EQ(View.Focused, c.Focus);
    }
}

// A NUL byte ended the export's text: the run went well, but the records after it are not in
// the table or the script, and a warning says so after the outcome.
TEST_F(LoadRulesTest, ARunEndedByANulByteWarnsAfterItsOutcome) {
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "load");
        View.Boxes.clear();
        Fill();
        View.Chosen = "/data/books.sql";
        save ? Rules.SaveScriptClick() : Rules.LoadClick();
        TLoadOutcome outcome;
        outcome.Loaded = 2;
        // The line where the text ended. The outcome at the end of this test does not set it and
        // must bring no warning.
        outcome.NulLine = 7;
        Rules.Finished(outcome);

        // Done and not Failed: the records before the NUL byte did go through, so the box is a
        // warning and not an error.
        EXPECT_EQ(Rules.State(), TLoadState::Done);
        ASSERT_EQ(View.Boxes.size(), 1u);
        EXPECT_EQ(View.Boxes[0].Icon, TLoadBoxIcon::Warning);
        EXPECT_EQ(View.Boxes[0].Text, "Нулевой байт в строке 7 завершил текст файла RUSMARC: "
                                      "остаток файла не прочитан");
    }
    View.Boxes.clear();
    Fill();
    Rules.LoadClick();
    Rules.Finished({});
    EXPECT_TRUE(View.Boxes.empty());
}

TEST_F(LoadRulesTest, SettingsComeBackNextTimeWithoutThePassword) {
    Fill();
    View.Texts[TControl::Server] = "db.example";
    View.Texts[TControl::Port] = "3307";
    View.Texts[TControl::Charset] = "koi8r";
    View.Checks[TControl::Tls] = true;
    View.Texts[TControl::CaFile] = "/etc/ssl/ca.pem";
    View.Checks[TControl::CreateTable] = true;
    View.Checks[TControl::JoinRepeated] = true;
    View.Texts[TControl::Separator] = "; ";
    View.Chosen = "/home/reader/exports/books.txt";
    // Choosing the file through the dialog, not just setting the text, is what gives the rules a
    // folder to remember.
    Rules.BrowseClick(TControl::BrowseExport);
    Rules.LoadClick();
    Rules.Finished({});
    ASSERT_TRUE(Rules.CloseAsked());

    for (const std::string& written : Settings.Written) {
        EXPECT_EQ(written.find("s3cret-Pa55"), std::string::npos) << written;
        // Looks for the name of the setting as well as its value; without the first letter it
        // matches both "Password" and "password".
        EXPECT_EQ(written.find("assword"), std::string::npos) << written;
    }

    // A new view, runner and rules over the same settings store stand for the next start of the
    // program.
    TFakeLoadView next;
    TFakeRunner runner;
    TLoadRules rules(next, runner, Settings);
    rules.Open();
    EXPECT_EQ(next.Texts[TControl::Server], "db.example");
    EXPECT_EQ(next.Texts[TControl::Port], "3307");
    // The settings keep the text as typed, blanks included; the trimming is done for the request
    // alone.
    EXPECT_EQ(next.Texts[TControl::User], " loader ");
    EXPECT_EQ(next.Texts[TControl::Database], " lib ");
    EXPECT_EQ(next.Texts[TControl::Table], "books");
    EXPECT_EQ(next.Texts[TControl::Charset], "koi8r");
    EXPECT_EQ(next.Texts[TControl::CaFile], "/etc/ssl/ca.pem");
    EXPECT_EQ(next.Texts[TControl::Separator], "; ");
    // count() and not operator[], which would add the entry. Zero means that Open() did not even
    // set the field.
    EXPECT_EQ(next.Texts.count(TControl::Password), 0u);
    EXPECT_TRUE(next.Checks[TControl::Tls]);
    EXPECT_TRUE(next.Checks[TControl::CreateTable]);
    EXPECT_FALSE(next.Checks[TControl::SkipRejects]);
    EXPECT_TRUE(next.Checks[TControl::JoinRepeated]);
    // The ticks restored from the settings must open their fields at once, without
    // OptionToggled().
    EXPECT_TRUE(next.Enabled(TControl::CaFile));
    EXPECT_TRUE(next.Enabled(TControl::Separator));
    // The dialog may be cancelled here: the fake records the folder it was opened in before it
    // answers.
    next.Chosen = std::nullopt;
    rules.BrowseClick(TControl::BrowseExport);
    EXPECT_EQ(next.Dialogs.back().Folder, "/home/reader/exports");

    // Detection chosen last time comes back as detection.
    next.Texts[TControl::Charset] = "Определить автоматически";
    // Closing stores the window's present contents, so the charset changed above replaces the
    // koi8r kept before.
    ASSERT_TRUE(rules.CloseAsked());
    TFakeLoadView third;
    // The rules live only to the end of this statement, which is enough: what they filled in stays
    // in the view.
    TLoadRules(third, runner, Settings).Open();
    EXPECT_EQ(third.Texts[TControl::Charset], "Определить автоматически");
}

// The rules keep the running request for the boxes they show, without the password: its bytes
// are overwritten, not only cut off, in the rules' own memory, where a short one sits in place.
TEST_F(LoadRulesTest, TheRulesKeepNoBytesOfThePassword) {
    for (const auto run : {&TLoadRules::LoadClick, &TLoadRules::SaveScriptClick}) {
        Fill();
        View.Chosen = "/home/reader/books.sql";
        (Rules.*run)();
        // The bytes are examined while the run is under way, when the rules hold its request;
        // after the end there might be nothing left to find.
        ASSERT_TRUE(Rules.Running());
        // Looks at the bytes of the Rules object itself. The view and the runner still hold the
        // password, but they are separate objects and are not searched.
        const std::string_view memory(reinterpret_cast<const char*>(&Rules), sizeof Rules);
        // Emptying a string usually writes a zero over its first byte and leaves the rest, so the
        // tail of the password is searched for: "s3cret-Pa55" cut to nothing would still show
        // "Pa55".
        EXPECT_EQ(memory.find("Pa55"), std::string_view::npos);
        Rules.Finished({});
    }
}

TEST_F(LoadRulesTest, ProgressIsRedrawnAtMostTenTimesASecond) {
    Fill();
    Rules.LoadClick();
    std::vector<std::chrono::steady_clock::time_point> drawn;
    const auto start = Now;
    std::size_t shown = 0;
    TLoadProgress sent;
    // A report every 3 ms for 2.5 s, as a fast load sends them.
    for (std::int64_t records = 1; Now - start < 2500ms; ++records) {
        sent = {records, records * 1000,
                std::chrono::duration_cast<std::chrono::milliseconds>(Now - start)};
        Rules.Progress(sent);
        // Not every report is drawn; the list grows when one is, and the time of that report is
        // noted.
        if (View.ProgressShown.size() > shown) {
            shown = View.ProgressShown.size();
            drawn.push_back(Now);
        }
        Now += 3ms;
    }
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn.front(), start) << "the first figures are shown at once";
    for (std::size_t i = 1; i < drawn.size(); ++i) {
        const auto gap = drawn[i] - drawn[i - 1];
        // Reports come every 3 ms, so the first one at least 100 ms after a drawing comes at 102
        // ms. Drawings therefore fall at 0, 102, 204 and so on, and a gap of 103 or more means
        // that a report which was due was passed over.
        EXPECT_GE(gap, 100ms) << "draw " << i;
        EXPECT_LT(gap, 103ms) << "draw " << i << " came late";
    }
    // The last report is sent at 2499 ms and the last drawing was at 2448, so its figures are not
    // on the screen yet. Without that, the check after Finished() would prove nothing.
    ASSERT_NE(View.ProgressShown.back(), ProgressText(sent));

    // The last figures are shown when the run ends, however soon after the last drawing.
    Rules.Finished({});
    EXPECT_EQ(View.ProgressShown.back(), ProgressText(sent));
    // Exactly one more drawing: the end shows the waiting figures once.
    EXPECT_EQ(View.ProgressShown.size(), shown + 1);
}

struct TProgressCase {
    TLoadProgress Progress;
    std::string Text;
};

TEST(LoadProgressTest, RecordsMegabytesAndRate) {
    // A megabyte here is 1048576 bytes: 3670016 bytes are 3,5 МБ, and over 2 s that is 1,75, shown
    // as 1,8 МБ/с. At 0 ms there is no time to divide by and the rate is left out. Large amounts
    // stay in megabytes: 1073741824 bytes are 1024,0 МБ.
    const std::vector<TProgressCase> cases{
        {{12345, 3670016, 2000ms}, "Записей: 12 345 · 3,5 МБ · 1,8 МБ/с"},
        {{0, 0, 0ms}, "Записей: 0 · 0,0 МБ"},
        {{999, 1048576, 1000ms}, "Записей: 999 · 1,0 МБ · 1,0 МБ/с"},
        {{1000000, 1073741824, 10000ms}, "Записей: 1 000 000 · 1024,0 МБ · 102,4 МБ/с"},
    };
    for (const TProgressCase& c : cases) {
        EXPECT_EQ(ProgressText(c.Progress), c.Text);
    }
}

} // namespace
