/*
 * Drives a form that checks an export file, loads it into a database table or saves a load script,
 * with the drawing, the work and the stored settings left to the view, runner and settings objects
 * it is given. Constant tables describe the controls, saved settings and file dialogs, and small
 * helpers build the texts from them. A click goes through Start, which has Request read and test
 * the fields, then hands the request to the runner. The runner answers with progress and report
 * calls and one closing call, which goes through End. FState ties this together: a new run needs
 * the old one over, and runner calls outside a run are dropped.
 */
#include "LoadRules.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <exception>

#include "quenlo/Charset.h"
#include "quenlo/Names.h"
#include "quenlo/load/Secret.h"

using namespace quenlo;

namespace {

// One row of the control table. Mnemonic is a string and not a char because a Cyrillic letter
// takes two bytes in UTF-8; it must match the letter in Label exactly, case included, since
// MarkedLabel searches for it. An empty Label makes FieldMessage borrow the label of an earlier
// row.
struct TControlInfo {
    TLoadControl Control;
    TLoadGroup Group;
    TControlKind Kind;
    std::string_view Label;
    std::string_view Mnemonic;
};

// The mnemonics were chosen in reading order, no letter twice, whatever its case.
constexpr std::array kControls{
    TControlInfo{TLoadControl::ExportFile, TLoadGroup::Export, TControlKind::Edit,
                 LoadTexts::kExportFile, "Ф"},
    TControlInfo{TLoadControl::BrowseExport, TLoadGroup::Export, TControlKind::Button,
                 LoadTexts::kBrowse, ""},
    TControlInfo{TLoadControl::Charset, TLoadGroup::Export, TControlKind::Choice,
                 LoadTexts::kCharset, "К"},
    TControlInfo{TLoadControl::Check, TLoadGroup::Export, TControlKind::Button, LoadTexts::kCheck,
                 "П"},
    TControlInfo{TLoadControl::Server, TLoadGroup::Server, TControlKind::Edit, LoadTexts::kServer,
                 "С"},
    TControlInfo{TLoadControl::Port, TLoadGroup::Server, TControlKind::Edit, LoadTexts::kPort, "о"},
    TControlInfo{TLoadControl::User, TLoadGroup::Server, TControlKind::Edit, LoadTexts::kUser, "л"},
    TControlInfo{TLoadControl::Password, TLoadGroup::Server, TControlKind::Secret,
                 LoadTexts::kPassword, "а"},
    TControlInfo{TLoadControl::Tls, TLoadGroup::Server, TControlKind::CheckBox, LoadTexts::kTls,
                 "З"},
    TControlInfo{TLoadControl::CaFile, TLoadGroup::Server, TControlKind::Edit, LoadTexts::kCaFile,
                 "ц"},
    TControlInfo{TLoadControl::BrowseCa, TLoadGroup::Server, TControlKind::Button,
                 LoadTexts::kBrowse, ""},
    TControlInfo{TLoadControl::Database, TLoadGroup::Table, TControlKind::Edit,
                 LoadTexts::kDatabase, "Б"},
    TControlInfo{TLoadControl::Table, TLoadGroup::Table, TControlKind::Edit, LoadTexts::kTable,
                 "Т"},
    TControlInfo{TLoadControl::CreateTable, TLoadGroup::Table, TControlKind::CheckBox,
                 LoadTexts::kCreateTable, "д"},
    TControlInfo{TLoadControl::SkipRejects, TLoadGroup::Table, TControlKind::CheckBox,
                 LoadTexts::kSkipRejects, "у"},
    TControlInfo{TLoadControl::RejectsFile, TLoadGroup::Table, TControlKind::Edit, "", ""},
    TControlInfo{TLoadControl::BrowseRejects, TLoadGroup::Table, TControlKind::Button,
                 LoadTexts::kBrowse, ""},
    TControlInfo{TLoadControl::JoinRepeated, TLoadGroup::Table, TControlKind::CheckBox,
                 LoadTexts::kJoinRepeated, "в"},
    TControlInfo{TLoadControl::Separator, TLoadGroup::Table, TControlKind::Edit, "", ""},
    TControlInfo{TLoadControl::Load, TLoadGroup::None, TControlKind::Button, LoadTexts::kLoad, "г"},
    TControlInfo{TLoadControl::SaveScript, TLoadGroup::None, TControlKind::Button,
                 LoadTexts::kSaveScript, "х"},
    TControlInfo{TLoadControl::Stop, TLoadGroup::None, TControlKind::Button, LoadTexts::kStop, "н"},
    TControlInfo{TLoadControl::Report, TLoadGroup::None, TControlKind::List, "", ""},
};

// InfoOf uses the enum value as an index, so a row out of place would give a control the label and
// kind of another. The loop proves that row i holds control i, and the last test that the table
// runs as far as Report, so a row dropped from the end is caught too.
static_assert(
    [] {
        for (std::size_t i = 0; i < kControls.size(); ++i) {
            if (static_cast<std::size_t>(kControls[i].Control) != i) {
                return false;
            }
        }
        return kControls.back().Control == TLoadControl::Report;
    }(),
    "the controls are listed as TLoadControl declares them");

// Tab order is simply the row order of kControls, so the two can't drift apart; moving a control
// means moving its enumerator and its row together.
constexpr std::array kTabOrder = [] {
    std::array<TLoadControl, kControls.size()> order{};
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        order[i] = kControls[i].Control;
    }
    return order;
}();

// The index is not tested: the control must be an enumerator that has a row.
const TControlInfo& InfoOf(TLoadControl control) {
    return kControls[static_cast<std::size_t>(control)];
}

// Setting keys; the password has none.
namespace Key {
// These strings are the names under which values are stored. After a change to one, Open no longer
// finds what was saved under the old name and falls back to the default.
constexpr std::string_view kServer = "Server";
constexpr std::string_view kPort = "Port";
constexpr std::string_view kUser = "User";
constexpr std::string_view kDatabase = "Database";
constexpr std::string_view kTable = "Table";
constexpr std::string_view kCharset = "Charset";
constexpr std::string_view kTls = "Tls";
constexpr std::string_view kCaFile = "CaFile";
constexpr std::string_view kCreateTable = "CreateTable";
constexpr std::string_view kSkipRejects = "SkipRejects";
constexpr std::string_view kJoinRepeated = "JoinRepeated";
constexpr std::string_view kSeparator = "Separator";
// A value, not a key: it is stored in place of the shown kDetectCharset text, so rewording that
// text doesn't spoil saved settings.
constexpr std::string_view kAutoCharset = "auto";
} // namespace Key

// Ties a text control to its stored value. Default steps in when Read gives no value at all; an
// empty string that Read returns is kept as it is. The charset is handled apart, because its shown
// and stored forms differ, and the export and rejects paths are not stored.
struct TTextSetting {
    TLoadControl Control;
    std::string_view Key;
    std::string_view Default;
};
constexpr std::array kTextSettings{
    TTextSetting{TLoadControl::Server, Key::kServer, LoadTexts::kDefaultServer},
    TTextSetting{TLoadControl::Port, Key::kPort, LoadTexts::kDefaultPort},
    TTextSetting{TLoadControl::User, Key::kUser, ""},
    TTextSetting{TLoadControl::CaFile, Key::kCaFile, ""},
    TTextSetting{TLoadControl::Database, Key::kDatabase, ""},
    TTextSetting{TLoadControl::Table, Key::kTable, ""},
    TTextSetting{TLoadControl::Separator, Key::kSeparator, ""},
};
// A check box is stored as "1" or "0"; a missing value, or one other than "1", opens as unchecked.
struct TCheckSetting {
    TLoadControl Control;
    std::string_view Key;
};
constexpr std::array kCheckSettings{
    TCheckSetting{TLoadControl::Tls, Key::kTls},
    TCheckSetting{TLoadControl::CreateTable, Key::kCreateTable},
    TCheckSetting{TLoadControl::SkipRejects, Key::kSkipRejects},
    TCheckSetting{TLoadControl::JoinRepeated, Key::kJoinRepeated},
};

constexpr TFileFilter kTextFiles{"Текстовые файлы (*.txt)", "*.txt"};
constexpr TFileFilter kAllFiles{"Все файлы (*.*)", "*.*"};
const TFileDialogKind kExportDialogKind{"Открыть экспорт RUSMARC", {kTextFiles, kAllFiles}, "txt"};
const TFileDialogKind kCaDialogKind{
    "Сертификат центра (CA)", {{"Сертификаты (*.pem *.crt)", "*.pem *.crt"}, kAllFiles}, "pem"};
const TFileDialogKind kRejectsDialogKind{
    "Файл для неверных записей", {kTextFiles, kAllFiles}, "txt"};
const TFileDialogKind kScriptDialogKind{
    "Сохранить сценарий MySQL", {{"MySQL файлы (*.sql)", "*.sql"}, kAllFiles}, "sql"};

// The flag is false for files the program reads and true for files it writes. The control is the
// field that BrowseClick fills with the chosen path, and the last string is the settings key for
// the folder used last, so each dialog remembers its own.
const TLoadDialog kExportDialog{kExportDialogKind, false, TLoadControl::ExportFile,
                                "Folders/Export"};
const TLoadDialog kCaDialog{kCaDialogKind, false, TLoadControl::CaFile, "Folders/CaFile"};
const TLoadDialog kRejectsDialog{kRejectsDialogKind, true, TLoadControl::RejectsFile,
                                 "Folders/Rejects"};
// SaveScript is a button, not a field to fill: Start puts the chosen path into the request and
// leaves the controls alone.
const TLoadDialog kScriptDialog{kScriptDialogKind, true, TLoadControl::SaveScript,
                                "Folders/Script"};

// A backslash counts on Windows alone; elsewhere it is an ordinary character in a file name.
bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Index of the first character after the last separator: 3 for "/a/b.txt", 0 when there is no
// separator, and the full length when the path ends in one. The result is thus a valid argument
// for substr, which then gives an empty name in the last case.
std::size_t NameStart(std::string_view path) {
    std::size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) {
        --start;
    }
    return start;
}

// The folder keeps its separator when it is a root: "/", or "C:\" on Windows.
std::string FolderOf(std::string_view path) {
    const std::size_t start = NameStart(path);
    // "/x.txt" has start 1 and gives "/"; "C:\x.txt" has start 3 with a colon at index 1 and gives
    // "C:\". Otherwise the separator is cut: "/home/x.txt" has start 6 and gives "/home". A bare
    // file name has start 0 and gives an empty folder.
    const bool root = start == 1 || (start >= 2 && path[start - 2] == ':');
    return std::string(path.substr(0, root || start == 0 ? start : start - 1));
}

// "12 345": the thousands apart, as Russian texts write them.
std::string Grouped(std::int64_t number) {
    std::string digits = std::to_string(number);
    // Keeps a minus sign out of the grouping. For -123456 one space goes in at index 4, giving
    // "-123 456"; counting the sign as a digit would add another and give "- 123 456".
    const std::size_t first = number < 0 ? 1 : 0;
    // Goes from the right, so a space put in doesn't shift the places still to come.
    for (std::size_t at = digits.size(); at > first + 3; at -= 3) {
        digits.insert(at - 3, " ");
    }
    return digits;
}

// One decimal, with a comma.
std::string Decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string result = text;
    // snprintf follows the C locale, so the mark may already be a comma; then no point is found
    // and the text stays as it is.
    if (const auto point = result.find('.'); point != std::string::npos) {
        result[point] = ',';
    }
    return result;
}

double Seconds(std::chrono::milliseconds elapsed) {
    // A duration counted in double keeps the fraction, so 1500 ms gives 1.5 and not 1.
    return std::chrono::duration<double>(elapsed).count();
}

// A field without a label of its own is named by the check box before it.
std::string FieldMessage(TLoadControl field, std::string_view what) {
    // Walks back through the table to the nearest row with a label: RejectsFile is named by
    // SkipRejects, and Separator by JoinRepeated. Reordering those rows would put the wrong name
    // into the message.
    std::size_t at = static_cast<std::size_t>(field);
    while (at > 0 && kControls[at].Label.empty()) {
        --at;
    }
    std::string_view name = kControls[at].Label;
    // Labels may end in a colon, which would look wrong inside the quotes.
    if (!name.empty() && name.back() == ':') {
        name.remove_suffix(1);
    }
    return "Поле «" + std::string(name) + "»: " + std::string(what);
}

// Accepts plain decimal digits and nothing else. "80a" fails because parsing ends before the text
// does, "70000" parses but is out of range, and an empty, signed or overflowing number comes back
// as an error. from_chars doesn't skip spaces, so the caller trims first.
std::optional<unsigned> PortOf(std::string_view text) {
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

// The other states, such as Done, Stopped and Failed, all count as idle, so a new run may start
// from them.
bool IsRun(TLoadState state) {
    return state == TLoadState::Checking || state == TLoadState::Loading ||
           state == TLoadState::Saving;
}

} // namespace

std::span<const TLoadControl> LoadTabOrder() {
    return kTabOrder;
}

TLoadGroup GroupOf(TLoadControl control) {
    return InfoOf(control).Group;
}

TControlKind KindOf(TLoadControl control) {
    return InfoOf(control).Kind;
}

std::string_view LabelOf(TLoadControl control) {
    return InfoOf(control).Label;
}

std::string_view MnemonicOf(TLoadControl control) {
    return InfoOf(control).Mnemonic;
}

std::string MarkedLabel(TLoadControl control) {
    std::string label(LabelOf(control));
    const std::string_view letter = MnemonicOf(control);
    // An empty mnemonic is tested first because find would report it at index 0 and the mark would
    // land before the first letter. A mnemonic that the label lacks leaves the label unmarked.
    if (const auto at = letter.empty() ? std::string::npos : label.find(letter);
        at != std::string::npos) {
        label.insert(at, "&");
    }
    return label;
}

std::vector<std::string> CharsetChoices() {
    // The first choice stands for no charset at all. Request and SaveSettings recognise it by
    // comparing the field with this same text, so the view must give it back unchanged.
    std::vector<std::string> choices{std::string(LoadTexts::kDetectCharset)};
    for (const std::string_view name : AcceptedCharsets()) {
        choices.emplace_back(name);
    }
    return choices;
}

std::string ProgressText(const TLoadProgress& progress) {
    constexpr double kMegabyte = 1024.0 * 1024.0;
    const double megabytes = static_cast<double>(progress.Bytes) / kMegabyte;
    std::string text = "Записей: " + Grouped(progress.Records) + " · " + Decimal(megabytes) + " МБ";
    // No rate is shown at 0 ms, where the division would have no meaning. For 3145728 bytes in
    // 1500 ms the text ends in "3,0 МБ · 2,0 МБ/с".
    if (progress.Elapsed.count() > 0) {
        text += " · " + Decimal(megabytes / Seconds(progress.Elapsed)) + " МБ/с";
    }
    return text;
}

std::string RefusalText(const TLoadRefusal& refusal) {
    return refusal.File.substr(NameStart(refusal.File)) + ", line " + std::to_string(refusal.Line) +
           " (record " + std::to_string(refusal.Record) + "): " + refusal.Words;
}

TLoadRules::TLoadRules(TLoadView& view, TLoadRunner& runner, TLoadSettings& settings, TClock clock)
    : FView(view), FRunner(runner), FSettings(settings), FClock(std::move(clock)) {}

bool TLoadRules::Running() const {
    return IsRun(FState);
}

// Works from its arguments alone, without reading the view or the object's state. During a run
// Stop and Report are the enabled controls, whatever the check boxes say; outside a run Stop is
// off, and a field that hangs on a check box follows it.
bool TLoadRules::Enabled(TLoadControl control, TLoadState state, bool tls, bool skipRejects,
                         bool joinRepeated) {
    const bool running = IsRun(state);
    switch (control) {
    case TLoadControl::Stop:
        return running;
    case TLoadControl::Report:
        return true;
    case TLoadControl::CaFile:
    case TLoadControl::BrowseCa:
        return !running && tls;
    case TLoadControl::RejectsFile:
    case TLoadControl::BrowseRejects:
        return !running && skipRejects;
    case TLoadControl::Separator:
        return !running && joinRepeated;
    default:
        return !running;
    }
}

// The check boxes must be filled before ShowEnabled, which reads them back from the view to decide
// on the fields that depend on them.
void TLoadRules::Open() {
    for (const TTextSetting& setting : kTextSettings) {
        FView.SetText(setting.Control,
                      FSettings.Read(setting.Key).value_or(std::string(setting.Default)));
    }
    for (const TCheckSetting& setting : kCheckSettings) {
        FView.SetChecked(setting.Control, FSettings.Read(setting.Key).value_or("0") == "1");
    }
    const std::string charset =
        FSettings.Read(Key::kCharset).value_or(std::string(Key::kAutoCharset));
    FView.SetText(TLoadControl::Charset,
                  charset == Key::kAutoCharset ? std::string(LoadTexts::kDetectCharset) : charset);
    ShowEnabled();
    FView.Focus(TLoadControl::ExportFile);
}

// The reverse of Open. Texts are stored as typed, so a port that Request would refuse is kept as
// well. Runs when a run starts and when the window is about to close.
void TLoadRules::SaveSettings() {
    for (const TTextSetting& setting : kTextSettings) {
        FSettings.Write(setting.Key, FView.Text(setting.Control));
    }
    for (const TCheckSetting& setting : kCheckSettings) {
        FSettings.Write(setting.Key, FView.Checked(setting.Control) ? "1" : "0");
    }
    const std::string charset = FView.Text(TLoadControl::Charset);
    FSettings.Write(Key::kCharset, charset == LoadTexts::kDetectCharset
                                       ? std::string(Key::kAutoCharset)
                                       : charset);
}

void TLoadRules::ShowEnabled() {
    const bool tls = FView.Checked(TLoadControl::Tls);
    const bool skip = FView.Checked(TLoadControl::SkipRejects);
    const bool join = FView.Checked(TLoadControl::JoinRepeated);
    for (const TLoadControl control : kTabOrder) {
        FView.SetEnabled(control, Enabled(control, FState, tls, skip, join));
    }
}

// A toggle during a run needs no answer here: End calls ShowEnabled, which reads the boxes afresh.
void TLoadRules::OptionToggled() {
    if (!Running()) {
        ShowEnabled();
    }
}

void TLoadRules::BrowseClick(TLoadControl browse) {
    const TLoadDialog* dialog = browse == TLoadControl::BrowseExport    ? &kExportDialog
                                : browse == TLoadControl::BrowseCa      ? &kCaDialog
                                : browse == TLoadControl::BrowseRejects ? &kRejectsDialog
                                                                        : nullptr;
    // A control that is not one of the three browse buttons has no dialog and is ignored.
    if (dialog == nullptr || Running()) {
        return;
    }
    const auto path = FView.ChooseFile(*dialog, FSettings.Read(dialog->FolderKey).value_or(""));
    // No path means no choice was made; the field and the remembered folder both stay.
    if (path) {
        FView.SetText(dialog->Field, *path);
        FSettings.Write(dialog->FolderKey, FolderOf(*path));
    }
}

// The box comes before the focus, so that the user lands in the field to mend once the box is
// gone.
bool TLoadRules::Refuse(TLoadControl field, std::string_view why) {
    FView.ShowBox(TLoadBoxIcon::Warning, FieldMessage(field, why));
    FView.Focus(field);
    return false;
}

// Builds the request from the fields, stopping at the first bad one, which Refuse has then already
// shown. How much is read depends on the run: a check needs the file and charset, a script also
// the table and its options, and a load a valid port as well.
std::optional<TLoadRequest> TLoadRules::Request(TRun run) {
    TLoadRequest request;
    request.ExportFile = FView.Text(TLoadControl::ExportFile);
    // Trim serves the test alone; the path itself goes into the request as typed.
    if (Trim(request.ExportFile).empty()) {
        Refuse(TLoadControl::ExportFile, "укажите файл экспорта.");
        return std::nullopt;
    }
    const std::string charset = FView.Text(TLoadControl::Charset);
    if (charset != LoadTexts::kDetectCharset) {
        request.Charset = charset;
    }
    // Leaving here means that an empty table name or a bad port can't hold up a check, which uses
    // neither.
    if (run == TRun::Check) {
        return request;
    }
    const auto port = PortOf(Trim(FView.Text(TLoadControl::Port)));
    // A bad port stops a load but not a script: there the request keeps the port it was built
    // with.
    if (run == TRun::Load && !port) {
        Refuse(TLoadControl::Port, "укажите число от 1 до 65535.");
        return std::nullopt;
    }
    request.Port = port.value_or(request.Port);
    request.Table = Trim(FView.Text(TLoadControl::Table));
    if (request.Table.empty()) {
        Refuse(TLoadControl::Table, "укажите имя таблицы.");
        return std::nullopt;
    }
    // The optional stays unset while the box is off, so text left in the disabled field doesn't
    // reach the runner.
    if (FView.Checked(TLoadControl::SkipRejects)) {
        request.RejectsFile = FView.Text(TLoadControl::RejectsFile);
        if (Trim(*request.RejectsFile).empty()) {
            Refuse(TLoadControl::RejectsFile, "укажите файл для неверных записей.");
            return std::nullopt;
        }
    }
    if (FView.Checked(TLoadControl::JoinRepeated)) {
        // A space is a separator like any other.
        request.JoinSeparator = FView.Text(TLoadControl::Separator);
        if (request.JoinSeparator->empty()) {
            Refuse(TLoadControl::Separator, "укажите разделитель.");
            return std::nullopt;
        }
    }
    request.Server = Trim(FView.Text(TLoadControl::Server));
    request.User = Trim(FView.Text(TLoadControl::User));
    // Taken without Trim, as spaces can belong to a password.
    request.Password = FView.Text(TLoadControl::Password);
    request.Tls = FView.Checked(TLoadControl::Tls);
    if (request.Tls) {
        request.CaFile = FView.Text(TLoadControl::CaFile);
    }
    request.Database = Trim(FView.Text(TLoadControl::Database));
    request.CreateTable = FView.Checked(TLoadControl::CreateTable);
    return request;
}

void TLoadRules::CheckClick() {
    Start(TRun::Check);
}

void TLoadRules::LoadClick() {
    Start(TRun::Load);
}

void TLoadRules::SaveScriptClick() {
    Start(TRun::Save);
}

// Everything that can call the run off, a bad field or an unanswered script dialog, comes before
// the first change of state. Until then the report and outcome of the last run stay on screen.
void TLoadRules::Start(TRun run) {
    if (Running()) {
        return;
    }
    std::optional<TLoadRequest> request = Request(run);
    if (!request) {
        return;
    }
    if (run == TRun::Save) {
        const auto path =
            FView.ChooseFile(kScriptDialog, FSettings.Read(kScriptDialog.FolderKey).value_or(""));
        if (!path) {
            return;
        }
        request->ScriptFile = *path;
        FSettings.Write(kScriptDialog.FolderKey, FolderOf(*path));
    }
    SaveSettings();
    FRun = run;
    // Must be set before the runner is called: the handlers drop calls that come while no run is
    // on, so a runner that reports at once would go unheard.
    FState = run == TRun::Check  ? TLoadState::Checking
             : run == TRun::Load ? TLoadState::Loading
                                 : TLoadState::Saving;
    FStopAsked = false;
    // Clearing both makes the first Progress draw at once and keeps End from drawing figures left
    // from the run before.
    FUndrawn.reset();
    FLastDrawn.reset();
    FView.ClearReport();
    FView.ShowOutcome("");
    FView.ShowProgress("");
    // Stop is disabled until this call sees the running state, so the focus can move there only
    // afterwards.
    ShowEnabled();
    FView.Focus(TLoadControl::Stop);
    // The copy outlives the run for the messages: CheckProblem takes the file name from it,
    // FieldToMend and FailureText the server details. None of them needs the password, so that
    // goes at once.
    FRequest = *request;
    Forget(FRequest.Password);
    try {
        switch (run) {
        case TRun::Check:
            FRunner.Check(*request, *this);
            break;
        case TRun::Load:
            FRunner.Load(*request, *this);
            break;
        case TRun::Save:
            FRunner.SaveScript(*request, *this);
            break;
        }
    } catch (const std::exception& error) {
        // This path returns before the Forget at the end, so it needs its own.
        Forget(request->Password);
        // Goes the same way as a failure reported by the runner, so the state leaves the run and
        // the controls come back.
        Failed({TFailureKind::Other, error.what()});
        return;
    }
    // The runner keeps a copy of its own for as long as it needs one.
    Forget(request->Password);
}

// Merely asks: the state stays running until the runner makes its closing call, which may still be
// Finished. FStopAsked keeps repeated clicks, Escape and closing from calling Stop twice in one
// run.
void TLoadRules::StopClick() {
    if (Running() && !FStopAsked) {
        FStopAsked = true;
        FRunner.Stop();
    }
}

void TLoadRules::EnterPressed() {
    if (!Running()) {
        LoadClick();
    }
}

void TLoadRules::EscapePressed() {
    StopClick();
}

// Returns whether the window may close now. With a run on, a yes from the user stops the run and
// still returns false; End closes the window later. Further requests in the meantime get false
// without a second question.
bool TLoadRules::CloseAsked() {
    if (!Running()) {
        SaveSettings();
        return true;
    }
    if (FCloseAfterRun) {
        return false;
    }
    const bool abort = FView.Ask(LoadTexts::kCloseQuestion);
    // The run may have ended while the question waited.
    if (!Running()) {
        // With the run over, the answer alone decides: a no keeps the window open.
        if (abort) {
            SaveSettings();
        }
        return abort;
    }
    if (abort) {
        // Set before StopClick, because End reads it and the run might end inside the Stop call.
        FCloseAfterRun = true;
        StopClick();
    }
    return false;
}

void TLoadRules::DrawProgress(const TLoadProgress& progress) {
    FView.ShowProgress(ProgressText(progress));
    FLastDrawn = FClock();
    // Must come last: End passes the value held in FUndrawn by reference, and resetting it earlier
    // would destroy the progress being drawn.
    FUndrawn.reset();
}

// Redraws at most once per kRedrawInterval. A report that comes sooner replaces the one waiting in
// FUndrawn, so just the newest is kept, and End draws it if no later report did.
void TLoadRules::Progress(const TLoadProgress& progress) {
    if (!Running()) {
        return;
    }
    if (!FLastDrawn || FClock() - *FLastDrawn >= kRedrawInterval) {
        DrawProgress(progress);
    } else {
        FUndrawn = progress;
    }
}

void TLoadRules::Refused(const TLoadRefusal& refusal) {
    if (Running()) {
        FView.AddReport(RefusalText(refusal));
    }
}

void TLoadRules::CheckProblem(const TCheckLine& line) {
    if (!Running()) {
        return;
    }
    // A problem line carries no file name, so it comes from the request the run started with and
    // not from the field.
    std::string text = FRequest.ExportFile.substr(NameStart(FRequest.ExportFile)) + ", line " +
                       std::to_string(line.Line) + ": " + line.Reason;
    if (!line.Text.empty()) {
        text += ": " + Visible(line.Text);
    }
    FView.AddReport(text);
}

void TLoadRules::Finished(const TLoadOutcome& outcome) {
    if (!Running()) {
        return;
    }
    // Starts in lower case because it follows other words. With 1200 loaded, 3 refused and 2500
    // ms, a load shows "Загружено записей: 1 200 · отклонено: 3 · 2,5 с".
    const std::string figures = "записей: " + Grouped(outcome.Loaded) +
                                " · отклонено: " + Grouped(outcome.Refused) + " · " +
                                Decimal(Seconds(outcome.Elapsed)) + " с";
    const std::string text =
        FRun == TRun::Save ? "Сценарий сохранён · " + figures : "Загружено " + figures;
    FView.ShowOutcome(text);
    // End clears FCloseAfterRun, so the value is taken first. The boxes come after End, when the
    // run no longer counts as on.
    const bool closing = FCloseAfterRun;
    End(TLoadState::Done);
    if (closing && FRun == TRun::Load) {
        // The stop came once the commit was under way: the records are in the table.
        FView.ShowBox(TLoadBoxIcon::Information,
                      "Загрузка уже завершилась, её не остановить: " + text + ".");
    }
    // The outcome says the run went well; the records after the NUL byte are not in the table
    // or the script, and nothing else would tell.
    if (outcome.NulLine > 0) {
        FView.ShowBox(TLoadBoxIcon::Warning, WindowTexts::TextEndText(outcome.NulLine));
    }
}

void TLoadRules::CheckFinished(const TCheckTotals& totals) {
    if (!Running()) {
        return;
    }
    FView.ShowOutcome("Строк: " + Grouped(totals.Lines) + " · записей: " + Grouped(totals.Records) +
                      " · неверных строк: " + Grouped(totals.RefusedLines) +
                      " (в записях: " + Grouped(totals.RefusedRecords) +
                      ") · полей, заданных дважды: " + Grouped(totals.RepeatedColumns));
    End(TLoadState::Done);
}

void TLoadRules::Failed(const TLoadFailure& failure) {
    if (!Running()) {
        return;
    }
    const bool closing = FCloseAfterRun;
    // A stop is what the user asked for, so it gets an outcome line but no error box, and the
    // focus returns to the button that started the run.
    if (failure.Kind == TFailureKind::Stopped) {
        FView.ShowOutcome(FRun == TRun::Check ? "Проверка остановлена"
                          : FRun == TRun::Load ? "Загрузка остановлена: таблица не изменена"
                                               : "Сохранение остановлено: сценарий не записан");
        End(TLoadState::Stopped);
        return;
    }
    // CommitUnknown is tested before the kind of run, because the wording for a failed load
    // promises an unchanged table, which can't be said here.
    FView.ShowOutcome(failure.Kind == TFailureKind::CommitUnknown
                          ? "Загрузка прервана: неизвестно, загружены ли записи"
                      : FRun == TRun::Check ? "Проверка не удалась"
                      : FRun == TRun::Load ? "Загрузка не удалась: таблица не изменена"
                                           : "Сценарий не сохранён");
    End(TLoadState::Failed, FieldToMend(failure.Kind));
    // With the window about to close, the box is left out; the outcome line has been set all the
    // same.
    if (!closing) {
        std::string text = FailureText(failure);
        if (!failure.Words.empty()) {
            text += "\n\n" + failure.Words;
        }
        FView.ShowBox(TLoadBoxIcon::Error, text);
    }
}

// The one way out of a running state. Controls are enabled before the focus moves, since the
// target was disabled during the run. Without a field to mend, the focus goes to the button that
// started the run.
void TLoadRules::End(TLoadState state, std::optional<TLoadControl> focus) {
    // Shows the last figures that the redraw interval held back; otherwise the progress line would
    // stop short of the real end.
    if (FUndrawn) {
        DrawProgress(*FUndrawn);
    }
    FState = state;
    ShowEnabled();
    FView.Focus(focus.value_or(FRun == TRun::Check  ? TLoadControl::Check
                               : FRun == TRun::Load ? TLoadControl::Load
                                                    : TLoadControl::SaveScript));
    if (FCloseAfterRun) {
        FCloseAfterRun = false;
        SaveSettings();
        // Finished and Failed go on using this object after End returns, so the closing has to
        // wait until they are done.
        FView.CloseLater();
    }
}

std::optional<TLoadControl> TLoadRules::FieldToMend(TFailureKind kind) const {
    switch (kind) {
    case TFailureKind::WrongPassword:
        return TLoadControl::Password;
    case TFailureKind::AccessDenied:
        return TLoadControl::User;
    case TFailureKind::Unreachable:
        return TLoadControl::Server;
    case TFailureKind::UnknownDatabase:
        return TLoadControl::Database;
    case TFailureKind::UnknownTable:
        return TLoadControl::Table;
    case TFailureKind::TlsRefused:
        // With TLS asked for, the certificate is the likely thing to mend; without it, the check
        // box itself.
        return FRequest.Tls ? TLoadControl::CaFile : TLoadControl::Tls;
    case TFailureKind::Stopped:
    case TFailureKind::CommitUnknown:
    case TFailureKind::Other:
        break;
    }
    // No field is to blame, so End falls back to the start button.
    return std::nullopt;
}

std::string TLoadRules::FailureText(const TLoadFailure& failure) const {
    // Built from the request of the run and not from the fields, so the message names the server
    // that was really tried. An empty server name is shown as the default one.
    const std::string server =
        (FRequest.Server.empty() ? std::string(LoadTexts::kDefaultServer) : FRequest.Server) + ":" +
        std::to_string(FRequest.Port);
    const std::string& user = FRequest.User;
    const std::string& database = FRequest.Database;
    switch (failure.Kind) {
    case TFailureKind::WrongPassword:
        return user.empty() ? "Неверный пароль для пользователя по умолчанию на сервере " + server +
                                  ". Укажите пользователя и его пароль."
                            : "Неверный пароль для пользователя " + user + " на сервере " + server +
                                  ". Введите пароль ещё раз или проверьте имя "
                                  "пользователя.";
    case TFailureKind::AccessDenied:
        return "Пользователю " + (user.empty() ? std::string("по умолчанию") : user) +
               " не разрешено загружать в " +
               (database.empty() ? "эту базу данных" : "базу данных " + database) +
               ". Попросите администратора сервера выдать права или укажите другого "
               "пользователя.";
    case TFailureKind::Unreachable:
        return "Сервер не отвечает: " + server +
               ". Проверьте имя сервера и порт и что сервер запущен.";
    case TFailureKind::UnknownDatabase:
        return "На сервере " + server + " нет базы данных " + database +
               ". Проверьте имя базы данных или создайте её.";
    case TFailureKind::UnknownTable:
        return (database.empty() ? "Нет таблицы " + FRequest.Table
                                 : "В базе данных " + database + " нет таблицы " + FRequest.Table) +
               ". Проверьте имя таблицы или отметьте «Создать таблицу, если её нет».";
    case TFailureKind::TlsRefused:
        return "Защищённое соединение с сервером " + server +
               " не установлено. Проверьте сертификат центра (CA) и что имя сервера совпадает с "
               "именем в его сертификате.";
    case TFailureKind::CommitUnknown:
        return "Связь с сервером " + server +
               " прервалась, когда загрузка уже завершалась: неизвестно, загружены ли записи. "
               "Проверьте таблицу, прежде чем загружать снова.";
    case TFailureKind::Stopped:
    case TFailureKind::Other:
        break;
    }
    // For failures without advice of their own; Failed adds the runner's words below when there
    // are some.
    return FRun == TRun::Check ? "Проверка не удалась."
           : FRun == TRun::Load ? "Загрузка не удалась, таблица не изменена."
                                : "Сценарий не сохранён.";
}
