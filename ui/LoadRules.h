#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "WindowRules.h"

// What the loading window is and does, without a toolkit: its texts, its controls in Tab order
// with their mnemonics, which of them is enabled when, the checks before a run, the run's states,
// the progress and the outcome shown, the boxes and the settings it remembers. The load itself is
// behind TLoadRunner; a Qt view on Linux and a Win32 view on Windows draw the window.

// Every text the loading window shows, in UTF-8.
namespace LoadTexts {
inline constexpr std::string_view kCaption = "Загрузка RUSMARC в MySQL";
inline constexpr std::string_view kExportGroup = "Экспорт";
inline constexpr std::string_view kServerGroup = "Сервер";
inline constexpr std::string_view kTableGroup = "Таблица";
inline constexpr std::string_view kExportFile = "Файл RUSMARC:";
inline constexpr std::string_view kCharset = "Кодировка:";
inline constexpr std::string_view kDetectCharset = "Определить автоматически";
inline constexpr std::string_view kCheck = "Проверить";
inline constexpr std::string_view kServer = "Сервер:";
inline constexpr std::string_view kPort = "Порт:";
inline constexpr std::string_view kUser = "Пользователь:";
inline constexpr std::string_view kPassword = "Пароль:";
inline constexpr std::string_view kTls = "Защищённое соединение (TLS)";
inline constexpr std::string_view kCaFile = "Сертификат центра (CA):";
inline constexpr std::string_view kDatabase = "База данных:";
inline constexpr std::string_view kTable = "Таблица:";
inline constexpr std::string_view kCreateTable = "Создать таблицу, если её нет";
inline constexpr std::string_view kSkipRejects = "Пропускать неверные записи в файл:";
inline constexpr std::string_view kJoinRepeated = "Объединять повторяющиеся поля через:";
inline constexpr std::string_view kLoad = "Загрузить";
inline constexpr std::string_view kSaveScript = "Сохранить сценарий…";
inline constexpr std::string_view kStop = "Остановить";
inline constexpr std::string_view kBrowse = "…";
inline constexpr std::string_view kCloseQuestion = "Прервать загрузку?";
inline constexpr std::string_view kDefaultServer = "localhost";
inline constexpr std::string_view kDefaultPort = "3306";
} // namespace LoadTexts

// The window's controls, declared in Tab order, which is reading order: the three groups top to
// bottom, each left to right and top to bottom, then the buttons and the list of the outcome.
enum class TLoadControl {
    ExportFile,
    BrowseExport,
    Charset,
    Check,
    Server,
    Port,
    User,
    Password,
    Tls,
    CaFile,
    BrowseCa,
    Database,
    Table,
    CreateTable,
    SkipRejects,
    RejectsFile,
    BrowseRejects,
    JoinRepeated,
    Separator,
    Load,
    SaveScript,
    Stop,
    Report,
};

enum class TLoadGroup { Export, Server, Table, None };
// What a control is: Secret is an edit that shows dots; Choice a drop-down list.
enum class TControlKind { Edit, Secret, Choice, CheckBox, Button, List };

// Every control, in Tab order.
std::span<const TLoadControl> LoadTabOrder();
// The group box a control sits in; None for the buttons below the groups and the report.
TLoadGroup GroupOf(TLoadControl control);
TControlKind KindOf(TLoadControl control);
// The text of a control or of the label before it; "" for the report, and for the rejects file
// and the separator, whose check boxes stand for their labels.
std::string_view LabelOf(TLoadControl control);
// The letter that Alt takes to the control, as it stands in its label; "" when it has none.
std::string_view MnemonicOf(TLoadControl control);
// The label with "&" before its mnemonic, as both toolkits mark it.
std::string MarkedLabel(TLoadControl control);
// The choices of "Кодировка:": "Определить автоматически", then every set the converter accepts.
std::vector<std::string> CharsetChoices();

// What a run is asked to do. The texts are the fields' as the user left them, names trimmed.
struct TLoadRequest {
    std::string ExportFile;
    std::optional<std::string> Charset; // none: told from the export's bytes
    std::string Server;
    unsigned Port = 3306;
    std::string User;
    std::string Password;
    bool Tls = false; // the server's certificate is then always checked
    std::string CaFile;
    std::string Database;
    std::string Table;
    bool CreateTable = false;
    std::optional<std::string> RejectsFile; // none: a refused record fails the run
    std::optional<std::string> JoinSeparator;
    std::string ScriptFile; // the script's file, for SaveScript only
};

// A run's figures so far.
struct TLoadProgress {
    std::int64_t Records = 0;
    std::int64_t Bytes = 0; // of the export read
    std::chrono::milliseconds Elapsed{0};
};

// A record the server refused, or the converter refused while skipping.
struct TLoadRefusal {
    std::string File; // the export
    std::int64_t Line = 0;
    std::int64_t Record = 0;
    std::string Words; // the server's or the converter's
};

// A line the check refuses, or a column set twice in one record.
struct TCheckLine {
    std::int64_t Line = 0;
    std::string Reason;
    std::string Text;
};

struct TCheckTotals {
    std::int64_t Lines = 0;
    std::int64_t Records = 0;
    std::int64_t RefusedLines = 0;
    std::int64_t RefusedRecords = 0;
    std::int64_t RepeatedColumns = 0;
};

// A finished load or script.
struct TLoadOutcome {
    std::int64_t Loaded = 0; // records loaded, or written to the script
    std::int64_t Refused = 0;
    std::chrono::milliseconds Elapsed{0};
    // The line where a NUL byte ended the export's text, or 0: what follows it was not read.
    std::int64_t NulLine = 0;
};

enum class TFailureKind {
    WrongPassword, // the server refused the user and password
    AccessDenied,  // the user may not use the database or the table
    Unreachable,
    UnknownDatabase,
    UnknownTable,
    TlsRefused,
    Stopped, // after a stop asked for: nothing was loaded or written
    // The connection was lost once COMMIT was sent: the records may or may not be in the table.
    CommitUnknown,
    Other, // the words say it all: a file that cannot be read, a refused record...
};

struct TLoadFailure {
    TFailureKind Kind = TFailureKind::Other;
    std::string Words; // the server's or the converter's, as they said it
};

// What a run reports back. Every call comes on the window's thread.
class TLoadEvents {
public:
    virtual ~TLoadEvents() = default;
    virtual void Progress(const TLoadProgress& progress) = 0;
    virtual void Refused(const TLoadRefusal& refusal) = 0;
    virtual void CheckProblem(const TCheckLine& line) = 0;
    // Exactly one of the three ends each run.
    virtual void Finished(const TLoadOutcome& outcome) = 0;
    virtual void CheckFinished(const TCheckTotals& totals) = 0;
    virtual void Failed(const TLoadFailure& failure) = 0;
};

// The load as the window sees it, implemented over the load library by an adapter. Each call
// starts a run and returns at once; the run's reports come later, on the window's thread.
class TLoadRunner {
public:
    virtual ~TLoadRunner() = default;
    // Reads the export as the conversion would: each refused line and column set twice, then the
    // totals.
    virtual void Check(const TLoadRequest& request, TLoadEvents& events) = 0;
    // Loads in one transaction: rolled back unless it ends with Finished.
    virtual void Load(const TLoadRequest& request, TLoadEvents& events) = 0;
    // Writes request.ScriptFile with the same options: nothing is written unless it ends with
    // Finished.
    virtual void SaveScript(const TLoadRequest& request, TLoadEvents& events) = 0;
    // Asks the run to end soon, as Failed with Stopped, or Finished if the commit is under way.
    virtual void Stop() = 0;
};

// Where the settings live between starts: QSettings or the registry. Keys are plain ASCII.
class TLoadSettings {
public:
    virtual ~TLoadSettings() = default;
    virtual std::optional<std::string> Read(std::string_view key) = 0;
    virtual void Write(std::string_view key, const std::string& value) = 0;
};

// A file dialog of the loading window: its kind, whether it saves, the field it fills and the
// setting that remembers its folder.
struct TLoadDialog {
    TFileDialogKind Kind;
    bool Save;
    TLoadControl Field;
    std::string_view FolderKey;
};

enum class TLoadBoxIcon { Information, Warning, Error };

// What the rules ask of a view. Every call comes on the window's thread.
class TLoadView {
public:
    virtual ~TLoadView() = default;
    // An edit's text, or the chosen text of "Кодировка:"; file names in the file system's bytes
    // (UTF-8 on Windows).
    virtual std::string Text(TLoadControl control) = 0;
    // Selects the choice of that text for "Кодировка:"; a text it lacks is left alone.
    virtual void SetText(TLoadControl control, const std::string& text) = 0;
    virtual bool Checked(TLoadControl control) = 0;
    virtual void SetChecked(TLoadControl control, bool checked) = 0;
    virtual void SetEnabled(TLoadControl control, bool enabled) = 0;
    virtual void Focus(TLoadControl control) = 0;
    // The line of the figures under way.
    virtual void ShowProgress(const std::string& text) = 0;
    // The line of the last run's outcome; "" clears it.
    virtual void ShowOutcome(const std::string& text) = 0;
    // The list of refusals and check lines.
    virtual void ClearReport() = 0;
    virtual void AddReport(const std::string& line) = 0;
    // A modal box with an OK button.
    virtual void ShowBox(TLoadBoxIcon icon, std::string_view text) = 0;
    // A modal question with Yes and No: true for Yes. Reports may come while it waits.
    virtual bool Ask(std::string_view question) = 0;
    // The full path chosen, or nothing when cancelled; the dialog opens in folder ("" for any).
    virtual std::optional<std::string> ChooseFile(const TLoadDialog& dialog,
                                                  const std::string& folder) = 0;
    // Closes the window once the handler on the stack has returned.
    virtual void CloseLater() = 0;
};

enum class TLoadState { Idle, Checking, Loading, Saving, Done, Failed, Stopped };

// The loading window's behaviour: handlers for its controls and keys, called by the view, and the
// run's reports, called by the runner, all on the window's thread.
class TLoadRules : public TLoadEvents {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    TLoadRules(TLoadView& view, TLoadRunner& runner, TLoadSettings& settings,
               TClock clock = std::chrono::steady_clock::now);

    // Fills the fields from the settings, or their defaults, and enables the controls.
    void Open();

    TLoadState State() const { return FState; }
    bool Running() const;
    // Whether a control may be used in a state with the three options as checked.
    static bool Enabled(TLoadControl control, TLoadState state, bool tls, bool skipRejects,
                        bool joinRepeated);

    // A check box was toggled: the fields it governs follow.
    void OptionToggled();
    void BrowseClick(TLoadControl browse);
    // Each checks its fields first: a message naming the first one wrong, with the focus there.
    void CheckClick();
    void LoadClick();
    void SaveScriptClick();
    void StopClick();
    // Enter in any field: "Загрузить" when no run is under way.
    void EnterPressed();
    // Esc: stops a run.
    void EscapePressed();
    // The window's close was asked for: true when it may close now. During a run it asks
    // "Прервать загрузку?"; Yes stops the run and closes the window once it has ended.
    bool CloseAsked();

    // How often the figures are redrawn at most.
    static constexpr std::chrono::milliseconds kRedrawInterval{100};

    void Progress(const TLoadProgress& progress) override;
    void Refused(const TLoadRefusal& refusal) override;
    void CheckProblem(const TCheckLine& line) override;
    void Finished(const TLoadOutcome& outcome) override;
    void CheckFinished(const TCheckTotals& totals) override;
    void Failed(const TLoadFailure& failure) override;

private:
    enum class TRun { Check, Load, Save };
    void Start(TRun run);
    // The request from the fields, or nothing once the first wrong field is shown.
    std::optional<TLoadRequest> Request(TRun run);
    bool Refuse(TLoadControl field, std::string_view why);
    void ShowEnabled();
    void SaveSettings();
    // Ends the run; the focus goes to the field to mend, else to the run's button.
    void End(TLoadState state, std::optional<TLoadControl> focus = std::nullopt);
    void DrawProgress(const TLoadProgress& progress);
    std::string FailureText(const TLoadFailure& failure) const;
    std::optional<TLoadControl> FieldToMend(TFailureKind kind) const;

    TLoadView& FView;
    TLoadRunner& FRunner;
    TLoadSettings& FSettings;
    TClock FClock;
    TLoadState FState = TLoadState::Idle;
    TRun FRun = TRun::Load;
    TLoadRequest FRequest; // the running one's, without the password
    bool FStopAsked = false;
    bool FCloseAfterRun = false;
    std::optional<TLoadProgress> FUndrawn;
    std::optional<std::chrono::steady_clock::time_point> FLastDrawn;
};

// The figures as the window shows them: "Записей: 12 345 · 3,4 МБ · 1,2 МБ/с".
std::string ProgressText(const TLoadProgress& progress);
// A refusal as the command line names it: "books.txt, line 1234 (record 57): Data too long".
std::string RefusalText(const TLoadRefusal& refusal);
