// Drives quenlo-load.exe from inside Windows (wine in CI) as a person would, through its
// controls' messages: fields set with WM_SETTEXT, check boxes and buttons clicked, Enter, Esc,
// Tab and Alt with a letter posted to the control with the focus, the outcome line, the report
// and the boxes read with WM_GETTEXT. It loads into the server the test started; the test then
// compares the tables it made and reads the settings left in the registry.
// Usage: quenlo-load-window-driver LOAD.EXE FOLDER PORT [HOLD_SECONDS | load EXPORT TABLE
//        [REJECTS]]
// FOLDER holds books.txt, refuse.txt (its second record too long for the table refuse), many.txt
// (300 records, each too long for it), bad.txt
// (a refused line and a column set twice), ca.pem and other-ca.pem; the database library has the
// table refuse and the tables stop_esc, stop_button and stop_close, which another session keeps
// locked.

#include "DriverKit.h"

#include <dlgs.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <vector>

#include "LoadResources.h"
#include "LoadRules.h"

namespace {

using namespace driver;

const std::wstring kCaption = L"Загрузка RUSMARC в MySQL";

int IdOf(TLoadControl control) {
    return kIdLoadControl + static_cast<int>(control);
}

// What a case puts in the fields; every field is set, so that no case leans on another's.
struct TFields {
    std::wstring Export;
    std::wstring Server = L"127.0.0.1";
    std::wstring Port;
    std::wstring User = L"plain";
    std::wstring Password = L"pass word";
    bool Tls = false;
    std::wstring CaFile;
    std::wstring Database = L"library";
    std::wstring Table;
    bool CreateTable = false;
    std::optional<std::wstring> Rejects;
};

class TLoadWindow : public TProgram {
public:
    explicit TLoadWindow(const std::wstring& program) : TProgram(program, L"TQuenloLoad") {}

    HWND Item(TLoadControl control) const { return TProgram::Item(IdOf(control)); }
    void Set(TLoadControl control, const std::wstring& text) const {
        SendMessageW(Item(control), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    bool Checked(TLoadControl control) const {
        return SendMessageW(Item(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    // Clicked as a person would, so that the fields it governs follow.
    void SetChecked(TLoadControl control, bool checked) const {
        if (Checked(control) != checked) {
            Send(Item(control), BM_CLICK);
        }
    }
    void Fill(const TFields& fields) const {
        SetChecked(TLoadControl::Tls, fields.Tls);
        SetChecked(TLoadControl::CreateTable, fields.CreateTable);
        SetChecked(TLoadControl::SkipRejects, fields.Rejects.has_value());
        SetChecked(TLoadControl::JoinRepeated, false);
        Set(TLoadControl::ExportFile, fields.Export);
        SendMessageW(Item(TLoadControl::Charset), CB_SETCURSEL, 0, 0);
        Set(TLoadControl::Server, fields.Server);
        Set(TLoadControl::Port, fields.Port);
        Set(TLoadControl::User, fields.User);
        Set(TLoadControl::Password, fields.Password);
        Set(TLoadControl::CaFile, fields.CaFile);
        Set(TLoadControl::Database, fields.Database);
        Set(TLoadControl::Table, fields.Table);
        Set(TLoadControl::RejectsFile, fields.Rejects.value_or(L""));
    }
    // As the window's own keys move the focus.
    void FocusOn(TLoadControl control) const {
        SendMessageW(Handle, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(control)), TRUE);
    }
    std::wstring Outcome() const { return Text(TProgram::Item(kIdOutcomeLine)); }
    std::wstring Report() const { return Text(Item(TLoadControl::Report)); }
    bool Idle() const {
        return IsWindowEnabled(Item(TLoadControl::Load)) &&
               !IsWindowEnabled(Item(TLoadControl::Stop));
    }
    bool Running() const { return IsWindowEnabled(Item(TLoadControl::Stop)) != FALSE; }
    // The run's end: the outcome line filled and the window idle again.
    bool WaitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        return WaitFor([&] { return Idle() && !Outcome().empty(); }, limit);
    }
};

bool StartsWith(const std::wstring& text, const std::wstring& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool Contains(const std::wstring& text, const std::wstring& part) {
    return text.find(part) != std::wstring::npos;
}

struct TSetup {
    std::wstring Program;
    std::wstring Folder;
    std::wstring Port;
};

TFields Fields(const TSetup& setup, const std::wstring& exportName, const std::wstring& table) {
    TFields fields;
    fields.Export = setup.Folder + L"\\" + exportName;
    fields.Port = setup.Port;
    fields.Table = table;
    fields.CreateTable = true;
    return fields;
}

// The whole example, started with Enter from the table's field: the test compares the table
// with the command line's load.
void WholeLoad(const TSetup& setup) {
    TLoadWindow window(setup.Program);
    Check(window.Handle != nullptr, "whole load: the window opens");
    window.Fill(Fields(setup, L"books.txt", L"whole"));
    window.FocusOn(TLoadControl::Table);
    Check(window.Focus() == window.Item(TLoadControl::Table),
          "whole load: the table's field has the focus");
    window.Key(VK_RETURN);
    Check(window.WaitForEnd(), "whole load: Enter in a field loads, and the load ends");
    Check(StartsWith(window.Outcome(), L"Загружено записей: 12 · отклонено: 0"),
          "whole load: the outcome says what was loaded: " + Utf8(window.Outcome()));
    Check(window.Report().empty(), "whole load: nothing is reported: " + Utf8(window.Report()));
    Check(window.Focus() == window.Item(TLoadControl::Load),
          "whole load: \"Загрузить\" has the focus after the load");
}

// Each TLS case: the CA file and the server's name, and the table it loads into or that must
// not be made.
void TlsCases(const TSetup& setup) {
    struct TCase {
        const char* What;
        std::wstring CaFile;
        std::wstring Server;
        std::wstring Table;
        bool Loads;
    };
    const std::vector<TCase> cases{
        {"the right CA", L"ca.pem", L"127.0.0.1", L"tls_right", true},
        {"another CA", L"other-ca.pem", L"127.0.0.1", L"tls_other", false},
        {"no CA: the system's store does not hold the test's", L"", L"127.0.0.1", L"tls_none",
         false},
        {"a certificate for another name", L"ca.pem", L"localhost", L"tls_name", false},
    };
    for (const TCase& entry : cases) {
        const std::string what = std::string("TLS, ") + entry.What + ": ";
        TLoadWindow window(setup.Program);
        TFields fields = Fields(setup, L"books.txt", entry.Table);
        fields.User = L"tls";
        fields.Tls = true;
        fields.Server = entry.Server;
        fields.CaFile = entry.CaFile.empty() ? L"" : setup.Folder + L"\\" + entry.CaFile;
        window.Fill(fields);
        window.Click(IdOf(TLoadControl::Load));
        if (entry.Loads) {
            Check(window.WaitForEnd(), what + "the load ends");
            Check(StartsWith(window.Outcome(), L"Загружено записей: 12 · отклонено: 0"),
                  what + "it loads: " + Utf8(window.Outcome()));
            continue;
        }
        HWND box = window.WaitForBox(kCaption);
        Check(box != nullptr, what + "a box is shown");
        if (box == nullptr) {
            continue;
        }
        const std::wstring text = TLoadWindow::Answer(box);
        Check(StartsWith(text, L"Защищённое соединение с сервером " + entry.Server + L":" +
                                   setup.Port + L" не установлено."),
              what + "the box says the secure connection failed: " + Utf8(text));
        Check(window.WaitForEnd() &&
                  window.Outcome() == L"Загрузка не удалась: таблица не изменена",
              what + "the outcome says nothing changed: " + Utf8(window.Outcome()));
        Check(WaitFor([&] { return window.Focus() == window.Item(TLoadControl::CaFile); }),
              what + "the CA's field has the focus after the box");
    }
}

void WrongPassword(const TSetup& setup) {
    TLoadWindow window(setup.Program);
    TFields fields = Fields(setup, L"books.txt", L"bad_password");
    fields.Password = L"wrong";
    window.Fill(fields);
    window.Click(IdOf(TLoadControl::Load));
    HWND box = window.WaitForBox(kCaption);
    Check(box != nullptr, "wrong password: a box is shown");
    if (box != nullptr) {
        const std::wstring text = TLoadWindow::Answer(box);
        Check(StartsWith(text, L"Неверный пароль для пользователя plain на сервере 127.0.0.1:" +
                                   setup.Port + L".") &&
                  Contains(text, L"Access denied for user 'plain'"),
              "wrong password: the box says so, with the server's words: " + Utf8(text));
    }
    Check(WaitFor([&] { return window.Focus() == window.Item(TLoadControl::Password); }),
          "wrong password: the password's field has the focus after the box");
}

// A close that comes while a box of the rules is up waits for the box: the rules are still at
// work under it.
void CloseUnderABox(const TSetup& setup) {
    TLoadWindow window(setup.Program);
    window.Fill(Fields(setup, L"", L"none"));
    window.Click(IdOf(TLoadControl::Load));
    HWND box = window.WaitForBox(kCaption);
    Check(box != nullptr, "close under a box: the missing export's box is shown");
    if (box == nullptr) {
        return;
    }
    PostMessageW(window.Handle, WM_CLOSE, 0, 0);
    window.Sync();
    Check(IsWindow(box) && IsWindow(window.Handle),
          "close under a box: the box and the window stay");
    TLoadWindow::Answer(box);
    Check(window.Ended(), "close under a box: the window closes once the box is answered");
}

// A record the table cannot take: named by its export line in the report, the load refused
// whole without skipping, the others loaded with it.
void Refusals(const TSetup& setup) {
    const std::wstring refused = L"refuse.txt, line 3 (record 2): Data too long for column 'title'";
    {
        TLoadWindow window(setup.Program);
        TFields fields = Fields(setup, L"refuse.txt", L"refuse");
        fields.CreateTable = false;
        window.Fill(fields);
        window.Click(IdOf(TLoadControl::Load));
        HWND box = window.WaitForBox(kCaption);
        Check(box != nullptr, "refused record: a box is shown");
        if (box != nullptr) {
            const std::wstring text = TLoadWindow::Answer(box);
            Check(Contains(text, L"Data too long for column 'title'"),
                  "refused record: the box gives the server's words: " + Utf8(text));
        }
        Check(window.WaitForEnd() &&
                  window.Outcome() == L"Загрузка не удалась: таблица не изменена",
              "refused record: nothing is loaded: " + Utf8(window.Outcome()));
        Check(Contains(window.Report(), refused),
              "refused record: the report names it by export line: " + Utf8(window.Report()));
    }
    {
        TLoadWindow window(setup.Program);
        TFields fields = Fields(setup, L"refuse.txt", L"refuse");
        fields.CreateTable = false;
        fields.Rejects = setup.Folder + L"\\rejects.txt";
        window.Fill(fields);
        window.Click(IdOf(TLoadControl::Load));
        Check(window.WaitForEnd(), "skipping: the load ends");
        Check(StartsWith(window.Outcome(), L"Загружено записей: 2 · отклонено: 1"),
              "skipping: the others are loaded: " + Utf8(window.Outcome()));
        Check(Contains(window.Report(), refused),
              "skipping: the report names the refused record: " + Utf8(window.Report()));
    }
    // Every record refused: the report, added to in batches, is whole and in order once the
    // outcome shows.
    {
        TLoadWindow window(setup.Program);
        TFields fields = Fields(setup, L"many.txt", L"refuse");
        fields.CreateTable = false;
        fields.Rejects = setup.Folder + L"\\many-rejects.txt";
        window.Fill(fields);
        window.Click(IdOf(TLoadControl::Load));
        Check(window.WaitForEnd(), "many refusals: the load ends");
        Check(StartsWith(window.Outcome(), L"Загружено записей: 0 · отклонено: 300"),
              "many refusals: all are refused: " + Utf8(window.Outcome()));
        const std::wstring report = window.Report();
        const auto lines = std::count(report.begin(), report.end(), L'\n');
        const auto first = report.find(L"many.txt, line 1 (record 1): ");
        const auto last = report.find(L"many.txt, line 898 (record 300): ");
        Check(lines == 300 && first == 0 && last != std::wstring::npos && last > first,
              "many refusals: the report lists each once, in order (" + std::to_string(lines) +
                  " lines)");
    }
}

// A load the server keeps waiting on a locked table, stopped three ways: Esc, "Остановить",
// and closing the window with Yes to "Прервать загрузку?". Each ends within a few seconds with
// nothing loaded; the test checks the tables are still empty.
void Stops(const TSetup& setup) {
    const auto started = [&](TLoadWindow& window, const std::wstring& table) {
        window.Fill(Fields(setup, L"books.txt", table));
        window.Click(IdOf(TLoadControl::Load));
        const bool running = WaitFor([&] { return window.Running(); });
        // Time to connect and reach the lock.
        std::this_thread::sleep_for(1500ms);
        return running && window.Running();
    };
    {
        TLoadWindow window(setup.Program);
        Check(started(window, L"stop_esc"), "Esc: the load waits on the locked table");
        Check(window.Focus() == window.Item(TLoadControl::Stop),
              "Esc: \"Остановить\" has the focus during the load");
        window.Key(VK_ESCAPE);
        Check(window.WaitForEnd(10s) &&
                  window.Outcome() == L"Загрузка остановлена: таблица не изменена",
              "Esc: the load stops, rolled back: " + Utf8(window.Outcome()));
    }
    {
        TLoadWindow window(setup.Program);
        Check(started(window, L"stop_button"), "Stop: the load waits on the locked table");
        window.Click(IdOf(TLoadControl::Stop));
        Check(window.WaitForEnd(10s) &&
                  window.Outcome() == L"Загрузка остановлена: таблица не изменена",
              "Stop: the load stops, rolled back: " + Utf8(window.Outcome()));
    }
    {
        TLoadWindow window(setup.Program);
        Check(started(window, L"stop_close"), "close: the load waits on the locked table");
        PostMessageW(window.Handle, WM_CLOSE, 0, 0);
        HWND box = window.WaitForBox(kCaption);
        Check(box != nullptr, "close: a question is asked during the load");
        if (box != nullptr) {
            Check(TLoadWindow::Answer(box, IDYES) == L"Прервать загрузку?",
                  "close: it asks \"Прервать загрузку?\"");
        }
        Check(window.Ended(), "close: Yes stops the load and the window closes");
    }
}

// Every field in Tab order, from the first, with every option on so that none is disabled;
// Alt and each label's letter go to its field, a check box's letter toggles it.
void Keyboard(const TSetup& setup) {
    TLoadWindow window(setup.Program);
    for (TLoadControl option :
         {TLoadControl::Tls, TLoadControl::SkipRejects, TLoadControl::JoinRepeated}) {
        window.SetChecked(option, true);
    }
    window.FocusOn(TLoadControl::ExportFile);
    std::vector<TLoadControl> order;
    for (TLoadControl control : LoadTabOrder()) {
        if (control != TLoadControl::Stop) {
            order.push_back(control);
        }
    }
    order.push_back(TLoadControl::ExportFile);
    std::size_t reached = window.Focus() == window.Item(order.front()) ? 1 : 0;
    while (reached > 0 && reached < order.size()) {
        window.Key(VK_TAB);
        window.Sync();
        if (window.Focus() != window.Item(order[reached])) {
            break;
        }
        ++reached;
    }
    Check(reached == order.size(),
          "keyboard: Tab goes through every field in reading order" +
              (reached == order.size()
                   ? std::string()
                   : ", but after " + std::to_string(reached) + " it went to control " +
                         std::to_string(GetDlgCtrlID(window.Focus()) - kIdLoadControl)));

    for (TLoadControl control : LoadTabOrder()) {
        const std::wstring letter = Wide(std::string(MnemonicOf(control)));
        if (letter.empty()) {
            continue;
        }
        const std::string what =
            "keyboard: Alt+" + Utf8(letter) + " (" + std::string(LabelOf(control)) + ")";
        switch (KindOf(control)) {
        case TControlKind::Edit:
        case TControlKind::Secret:
        case TControlKind::Choice:
            window.FocusOn(TLoadControl::Report);
            window.AltLetter(letter[0]);
            window.Sync();
            Check(window.Focus() == window.Item(control), what + " goes to its field");
            break;
        case TControlKind::CheckBox: {
            const bool before = window.Checked(control);
            window.AltLetter(letter[0]);
            window.Sync();
            Check(window.Checked(control) != before, what + " toggles it");
            window.SetChecked(control, before);
            break;
        }
        case TControlKind::Button:
            // "Проверить" with no export asks for one: the letter reached the button.
            if (control == TLoadControl::Check) {
                window.Set(TLoadControl::ExportFile, L"");
                window.AltLetter(letter[0]);
                HWND box = window.WaitForBox(kCaption, 10s);
                Check(box != nullptr && TLoadWindow::Answer(box) ==
                                            L"Поле «Файл RUSMARC»: укажите файл экспорта.",
                      what + " presses it");
            }
            break;
        case TControlKind::List:
            break;
        }
    }
}

// "Проверить" lists each refused line and each column set twice by export line, with the
// totals, and loads nothing.
void CheckExport(const TSetup& setup) {
    TLoadWindow window(setup.Program);
    window.Fill(Fields(setup, L"bad.txt", L"checked"));
    window.Click(IdOf(TLoadControl::Check));
    Check(window.WaitForEnd(), "check: the check ends");
    Check(window.Outcome() == L"Строк: 6 · записей: 2 · неверных строк: 1 (в записях: 1) · "
                              L"полей, заданных дважды: 1",
          "check: the totals: " + Utf8(window.Outcome()));
    const std::wstring report = window.Report();
    Check(Contains(report, L"bad.txt, line 3: ") && Contains(report, L"nonsense here") &&
              Contains(report, L"bad.txt, line 5: ") &&
              report.find(L"line 3") < report.find(L"line 5"),
          "check: the report lists both lines in export order: " + Utf8(report));
    Check(window.Focus() == window.Item(TLoadControl::Check),
          "check: \"Проверить\" has the focus after the check");
}

// "Сохранить сценарий…" asks for the script's file in Windows' save dialog and writes the
// script there; the test loads it with the mysql client and compares the table.
void SaveScript(const TSetup& setup) {
    TLoadWindow window(setup.Program);
    window.Fill(Fields(setup, L"books.txt", L"scripted"));
    window.Click(IdOf(TLoadControl::SaveScript));
    HWND dialog = window.WaitForBox(L"Сохранить сценарий MySQL");
    Check(dialog != nullptr, "script: the save dialog opens with its title");
    if (dialog == nullptr) {
        return;
    }
    const std::wstring script = setup.Folder + L"\\сценарий.sql";
    // The file name's field: a combo box with an edit in Explorer-style dialogs.
    HWND name = GetDlgItem(dialog, cmb13);
    if (name == nullptr) {
        name = GetDlgItem(dialog, edt1);
    }
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(script.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    Check(window.WaitForEnd(), "script: the script is written");
    Check(StartsWith(window.Outcome(), L"Сценарий сохранён · записей: 12 · отклонено: 0"),
          "script: the outcome says so: " + Utf8(window.Outcome()));
}

// The fields left by the last load come back at the next start, the password not.
void Remembered(const TSetup& setup) {
    {
        TLoadWindow window(setup.Program);
        TFields fields = Fields(setup, L"books.txt", L"remembered");
        fields.User = L"plain";
        window.Fill(fields);
        window.Click(IdOf(TLoadControl::Load));
        Check(window.WaitForEnd(), "settings: the load ends");
        PostMessageW(window.Handle, WM_CLOSE, 0, 0);
        Check(window.Ended(), "settings: the window closes");
    }
    TLoadWindow window(setup.Program);
    for (auto [control, expected] :
         {std::pair{TLoadControl::Server, L"127.0.0.1"}, std::pair{TLoadControl::User, L"plain"},
          std::pair{TLoadControl::Database, L"library"},
          std::pair{TLoadControl::Table, L"remembered"}}) {
        Check(Text(window.Item(control)) == expected,
              "settings: " + std::string(LabelOf(control)) + " is remembered");
    }
    Check(Text(window.Item(TLoadControl::Port)) == setup.Port, "settings: the port is remembered");
    Check(window.Checked(TLoadControl::CreateTable), "settings: the options are remembered");
    Check(Text(window.Item(TLoadControl::Password)).empty(), "settings: the password is not");
}

// The window as a person sees it after a load with a refusal, held on the screen for its
// picture: the paths and the port are then set to a reader's, the export keeping its name, which
// the report shows.
void ShowAfterALoad(const TSetup& setup, std::chrono::seconds hold) {
    TLoadWindow window(setup.Program);
    TFields fields = Fields(setup, L"refuse.txt", L"refuse");
    fields.CreateTable = false;
    fields.Rejects = setup.Folder + L"\\rejects.txt";
    window.Fill(fields);
    window.Click(IdOf(TLoadControl::Load));
    window.WaitForEnd();
    window.Set(TLoadControl::ExportFile, L"C:\\Каталог\\refuse.txt");
    window.Set(TLoadControl::RejectsFile, L"C:\\Каталог\\отказы.txt");
    window.Set(TLoadControl::Port, L"3306");
    // Off the screen's corner, so that the picture is cut to the window.
    SetWindowPos(window.Handle, nullptr, 160, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetForegroundWindow(window.Handle);
    std::printf("ready\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(hold);
}

// One load of EXPORT into TABLE, created, skipping refused records to REJECTS if given, as the
// benchmark times it: the window started, filled,
// "Загрузить" clicked, and closed once the load has ended.
int LoadOnce(const TSetup& setup, const std::wstring& exportFile, const std::wstring& table,
             const wchar_t* rejects) {
    TLoadWindow window(setup.Program);
    TFields fields = Fields(setup, L"", table);
    fields.Export = exportFile;
    if (rejects != nullptr) {
        fields.Rejects = rejects;
    }
    window.Fill(fields);
    window.Click(IdOf(TLoadControl::Load));
    const bool ended = window.WaitForEnd(std::chrono::minutes(30));
    const std::wstring outcome = window.Outcome();
    std::printf("%s\n", Utf8(outcome).c_str());
    PostMessageW(window.Handle, WM_CLOSE, 0, 0);
    window.Ended();
    return ended && StartsWith(outcome, L"Загружено") ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc < 4) {
        std::fprintf(
            stderr,
            "Usage: quenlo-load-window-driver LOAD.EXE FOLDER PORT [HOLD_SECONDS | load EXPORT "
            "TABLE]\n");
        return 2;
    }
    const TSetup setup{argv[1], argv[2], argv[3]};
    if (argc > 6 && std::wstring(argv[4]) == L"load") {
        return LoadOnce(setup, argv[5], argv[6], argc > 7 ? argv[7] : nullptr);
    }
    if (argc > 4) {
        ShowAfterALoad(setup, std::chrono::seconds(_wtoi(argv[4])));
        return 0;
    }
    WholeLoad(setup);
    TlsCases(setup);
    WrongPassword(setup);
    CloseUnderABox(setup);
    Refusals(setup);
    Stops(setup);
    CheckExport(setup);
    SaveScript(setup);
    Keyboard(setup);
    Remembered(setup);
    std::printf("%d failed\n", gFailures);
    return gFailures == 0 ? 0 : 1;
}
