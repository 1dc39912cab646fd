#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// What the window is and does, without a toolkit: its texts, its layout, the run with its
// states, the progress shown, the stop and close rules and the boxes. The Qt window on Linux and
// the Win32 window on Windows draw it; they differ only in how.

// Every text the window shows, in UTF-8.
namespace WindowTexts {
// "Quenlo v" and the version of the build.
std::string Caption();
// The caption of the standard error display.
inline constexpr std::string_view kApplicationTitle = "Quenlo";
inline constexpr std::string_view kFilesGroup = "Файлы";
inline constexpr std::string_view kDataGroup = "Данные";
inline constexpr std::string_view kRUSMARCFileLabel = "Файл RUSMARC:";
inline constexpr std::string_view kMySQLFileLabel = "Файл MySQL:";
inline constexpr std::string_view kDatabaseLabel = "Имя базы:";
inline constexpr std::string_view kTableLabel = "Имя таблицы:";
inline constexpr std::string_view kStart = "Конвертировать";
inline constexpr std::string_view kStop = "Остановить";
inline constexpr std::string_view kFileMenu = "Файл";
inline constexpr std::string_view kExit = "Выход";
inline constexpr std::string_view kHelp = "Справка";
inline constexpr std::string_view kOpenTitle = "Открыть RUSMARC файл...";
inline constexpr std::string_view kSaveTitle = "Сохранить MySQL файл...";
inline constexpr std::string_view kDoneCaption = "Готово";
inline constexpr std::string_view kDoneText = "Конвертирование завершенно успешно";
inline constexpr std::string_view kFailedCaption = "Ошибка";
inline constexpr std::string_view kFailedText = "Конвертирование завершенно с ошибкой";
// After the outcome box of a run whose export's text a NUL byte ended: what follows that byte was
// not converted.
inline constexpr std::string_view kTextEndCaption = "Предупреждение";
std::string TextEndText(std::int64_t nulLine);
} // namespace WindowTexts

// One choice of a file dialog's filter: what the user reads and the pattern it stands for.
struct TFileFilter {
    std::string_view Name;
    std::string_view Pattern;
};

// A file dialog as the window shows it.
struct TFileDialogKind {
    std::string_view Title;
    TFileFilter Filters[2];
    std::string_view DefaultExtension;
};

inline constexpr TFileDialogKind kOpenDialog{
    WindowTexts::kOpenTitle,
    {{"Текстовые файлы (*.txt)", "*.txt"}, {"Все файлы (*.*)", "*.*"}},
    "txt"};
inline constexpr TFileDialogKind kSaveDialog{
    WindowTexts::kSaveTitle, {{"MySQL файлы (*.sql)", "*.sql"}, {"Все файлы (*.*)", "*.*"}}, "sql"};

// The layout in pixels at 96 dots per inch: places within the component's parent.
namespace WindowLayout {
struct TPlace {
    int Left, Top, Width, Height;
};
struct TSize {
    int Width, Height;
};
inline constexpr TSize kClientSize{585, 193};
inline constexpr int kLeft = 267;
inline constexpr int kTop = 131;
// The window's font, "MS Sans Serif" at 8 points.
inline constexpr std::string_view kFontName = "MS Sans Serif";
inline constexpr int kFontHeight = 11;

inline constexpr TPlace kGauge{504, 112, 73, 73};
inline constexpr TPlace kFilesGroup{8, 8, 569, 81};
inline constexpr TPlace kRUSMARCFileEdit{104, 16, 417, 21};
inline constexpr TPlace kOpenButton{528, 16, 27, 21};
inline constexpr TPlace kMySQLFileEdit{104, 48, 417, 21};
inline constexpr TPlace kSaveButton{528, 48, 27, 21};
inline constexpr TPlace kDataGroup{8, 104, 321, 81};
inline constexpr TPlace kDatabaseEdit{104, 16, 201, 21};
inline constexpr TPlace kTableEdit{104, 48, 201, 21};
inline constexpr TPlace kStartButton{344, 112, 145, 41};
inline constexpr TPlace kStopButton{344, 160, 145, 25};

// A label stands left of its edit, this far from it, centred on the edit's height; the sizes
// are the least each label has.
inline constexpr int kLabelSpacing = 3;
inline constexpr TSize kRUSMARCFileLabel{89, 13};
inline constexpr TSize kMySQLFileLabel{70, 13};
inline constexpr TSize kDatabaseLabel{54, 13};
inline constexpr TSize kTableLabel{71, 13};
} // namespace WindowLayout

// The pie indicator's share done, 0 to 100 rounded down; 0 when the range is empty or inverted.
int PercentDone(int minValue, int maxValue, int progress);

enum class TField { RUSMARCFileName, MySQLFileName, DatabaseName, TableName };
enum class TBoxIcon { Information, Warning, Error };
enum class TRunState { Idle, Running, StopAsked, CloseAsked };

// What the rules ask of a window. Every call comes on the window's own thread.
class TWindowView {
public:
    virtual ~TWindowView() = default;

    // A field's text as the converter takes it: file names in the file system's own bytes
    // (UTF-8 on Windows), the names in UTF-8.
    virtual std::string FieldText(TField field) = 0;
    virtual void SetFieldText(TField field, const std::string& text) = 0;
    // Running disables both group boxes and Start and enables Stop; Idle the other way round.
    virtual void ShowRunning(bool running) = 0;
    // The indicator's range is always 0 to maxValue.
    virtual void ShowProgress(int maxValue, int progress) = 0;
    // Lets the window handle its pending events: repaints, clicks on Stop, the menu, closing.
    virtual void HandlePendingEvents() = 0;
    // A modal box with an OK button, owned by the application.
    virtual void ShowBox(TBoxIcon icon, std::string_view caption, std::string_view text) = 0;
    // The dialog's full path of the file chosen, or nothing when it was cancelled.
    virtual std::optional<std::string> ChooseFile(const TFileDialogKind& dialog) = 0;
    // Closes the window once the handler on the stack has returned; the program then ends.
    virtual void CloseLater() = 0;
};

// The window's behaviour: handlers for its controls, called by the window on its own thread.
class TWindowRules {
public:
    explicit TWindowRules(TWindowView& view);
    ~TWindowRules();
    TWindowRules(const TWindowRules&) = delete;
    TWindowRules& operator=(const TWindowRules&) = delete;

    // A close asked for during a run outranks a stop.
    TRunState State() const;
    bool Running() const { return FRunning; }
    bool StopAsked() const { return FStopAsked; }

    void OpenRUSMARCFileClick();
    void SaveMySQLFileClick();
    // One conversion run: the outcome box, or an error raised once the window is Idle again.
    void StartClick();
    void StopClick();
    // The window's close was asked for (its close box, the menu's Exit): true when it may close
    // now. During a run it closes after the run has shown its box.
    bool CloseAsked();

    // The converter's progress report: moves the indicator, lets pending events through now and
    // then, and answers whether Stop was clicked.
    bool Process(std::int64_t Position, std::int64_t Max);

    // The application's standard error display: the error's text in a modal box with the
    // application's title as caption.
    void ShowError(const std::exception& error);
    // Runs a handler; an error it raises goes to the error display.
    template <class THandler> void Guarded(THandler handler) {
        try {
            handler();
        } catch (const std::exception& error) {
            ShowError(error);
        }
    }

    // Later reports come once per record, far more often than a person can notice; handling
    // events on every one would make a large conversion many times slower.
    static constexpr std::chrono::milliseconds kEventInterval{25};

private:
    class TEventTicker;

    TWindowView& FView;
    // Says when events are due again, from the first report of a run to its end.
    std::unique_ptr<TEventTicker> FTicker;
    bool FRunning = false;
    bool FStopAsked = false;
    bool FCloseAsked = false;
    std::int64_t FReports = 0;
};
