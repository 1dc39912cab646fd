// The loading window on Windows, drawn with the plain Windows API over TLoadRules: the rules say
// what it holds and does, this file where each control stands and how Windows is asked for it.
// Wide (UTF-16) calls throughout; the rules, the runner and the settings speak UTF-8.

#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "LoadResources.h"
#include "LoadRules.h"
#include "LoadRunner.h"
#include "Win32Common.h"

namespace {

constexpr wchar_t kWindowClass[] = L"TQuenloLoad";
// Wakes the window for the next report of the runner's thread.
constexpr UINT kReportMessage = WM_APP + 1;
constexpr wchar_t kSettingsKey[] = L"Software\\Quenlo\\Load";
constexpr UINT_PTR kReportTimer = 1;

int IdOf(TLoadControl control) {
    return kIdLoadControl + static_cast<int>(control);
}

int LabelIdOf(TLoadControl control) {
    return kIdLoadLabel + static_cast<int>(control);
}

// The settings under HKEY_CURRENT_USER\Software\Quenlo\Load, each a string value.
class TRegistrySettings final : public TLoadSettings {
public:
    TRegistrySettings() {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &FKey,
                            nullptr) != ERROR_SUCCESS) {
            FKey = nullptr;
        }
    }
    ~TRegistrySettings() override {
        if (FKey != nullptr) {
            RegCloseKey(FKey);
        }
    }
    TRegistrySettings(const TRegistrySettings&) = delete;
    TRegistrySettings& operator=(const TRegistrySettings&) = delete;

    std::optional<std::string> Read(std::string_view key) override {
        if (FKey == nullptr) {
            return std::nullopt;
        }
        const std::wstring name = Wide(key);
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(FKey, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_SZ) {
            return std::nullopt;
        }
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        if (RegQueryValueExW(FKey, name.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        value.resize(std::min(value.size(), static_cast<std::size_t>(size / sizeof(wchar_t))));
        while (!value.empty() && value.back() == L'\0') {
            value.pop_back();
        }
        return Utf8(value);
    }

    // A setting that cannot be kept is no reason to stop a load: it is left as it was.
    void Write(std::string_view key, const std::string& value) override {
        if (FKey == nullptr) {
            return;
        }
        const std::wstring text = Wide(value);
        RegSetValueExW(FKey, Wide(key).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

private:
    HKEY FKey = nullptr;
};

// The report list is a read-only edit, so that its lines can be selected and copied, a long one
// wrapped; left to
// itself a multi-line edit keeps Tab, Enter and Esc, which here belong to the window.
LRESULT CALLBACK ReportProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR) {
    if (message == WM_GETDLGCODE) {
        return DefSubclassProc(window, message, wParam, lParam) & ~DLGC_WANTALLKEYS;
    }
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, ReportProcedure, 0);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

class TLoadWindow final : private TLoadView {
public:
    explicit TLoadWindow(HINSTANCE instance) : FInstance(instance) {}
    ~TLoadWindow() override {
        if (FFont != nullptr) {
            DeleteObject(FFont);
        }
    }
    TLoadWindow(const TLoadWindow&) = delete;
    TLoadWindow& operator=(const TLoadWindow&) = delete;

    bool Create();
    int Run();

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    HWND Child(const wchar_t* className, std::string_view text, DWORD style, int id,
               DWORD extendedStyle = 0);
    void CreateControls();
    void Layout();
    int Scale(int pixels) const { return MulDiv(pixels, static_cast<int>(FDpi), 96); }
    int TextWidth(HWND control) const;
    void Place(HWND control, int left, int top, int width, int height) const;
    void Command(int id);
    // Runs a handler of the rules: an error it throws goes to a box, and a close asked for
    // meanwhile comes once the outermost handler has returned.
    void Guarded(const std::function<void()>& handler);
    void Post(std::function<void()> report);
    void RunReport();
    void DropReports();
    HWND Item(int id) const { return GetDlgItem(FWindow, id); }
    HWND Item(TLoadControl control) const { return Item(IdOf(control)); }

    std::string Text(TLoadControl control) override;
    void SetText(TLoadControl control, const std::string& text) override;
    bool Checked(TLoadControl control) override;
    void SetChecked(TLoadControl control, bool checked) override;
    void SetEnabled(TLoadControl control, bool enabled) override;
    void Focus(TLoadControl control) override;
    void ShowProgress(const std::string& text) override;
    void ShowOutcome(const std::string& text) override;
    void ClearReport() override;
    void AddReport(const std::string& line) override;
    void FlushReport();
    void ShowBox(TLoadBoxIcon icon, std::string_view text) override;
    bool Ask(std::string_view question) override;
    std::optional<std::string> ChooseFile(const TLoadDialog& dialog,
                                          const std::string& folder) override;
    void CloseLater() override;

    HINSTANCE FInstance;
    HWND FWindow = nullptr;
    HFONT FFont = nullptr;
    UINT FDpi = 96;
    TRegistrySettings FSettings;
    // Made once the window is there to post to; gone before it is destroyed, so that no report
    // comes after the last one is taken from the queue.
    std::unique_ptr<TLoadLibraryRunner> FRunner;
    std::unique_ptr<TLoadRules> FRules;
    int FDepth = 0;
    bool FCloseWanted = false;
    // Report lines not yet in the report's edit.
    std::wstring FPendingReport;
    // The runner's reports not yet run, and whether a message to run the first is in the queue.
    std::mutex FReportsLock;
    std::deque<std::function<void()>> FReports;
    bool FReportWaking = false;
};

bool TLoadWindow::Create() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = FInstance;
    windowClass.hIcon = LoadIconW(FInstance, MAKEINTRESOURCEW(kIconLoadApplication));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExW(&windowClass) == 0) {
        return false;
    }
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    FWindow =
        CreateWindowExW(0, kWindowClass, Wide(LoadTexts::kCaption).c_str(), style, CW_USEDEFAULT,
                        CW_USEDEFAULT, 100, 100, nullptr, nullptr, FInstance, this);
    if (FWindow == nullptr) {
        return false;
    }
    FDpi = GetDpiForWindow(FWindow);
    CreateControls();
    Layout();
    FRunner = std::make_unique<TLoadLibraryRunner>(
        [this](std::function<void()> report) { Post(std::move(report)); });
    FRules = std::make_unique<TLoadRules>(static_cast<TLoadView&>(*this), *FRunner, FSettings);
    return true;
}

HWND TLoadWindow::Child(const wchar_t* className, std::string_view text, DWORD style, int id,
                        DWORD extendedStyle) {
    return CreateWindowExW(extendedStyle, className, Wide(text).c_str(),
                           WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, FWindow,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), FInstance, nullptr);
}

// Creation order is the Tab order, and a label's Alt+letter goes to the control after it, so
// each label comes right before its field; each group box before what it holds.
void TLoadWindow::CreateControls() {
    for (const TLoadControl control : LoadTabOrder()) {
        if (control == TLoadControl::ExportFile) {
            Child(L"BUTTON", LoadTexts::kExportGroup, BS_GROUPBOX, kIdExportGroup);
        } else if (control == TLoadControl::Server) {
            Child(L"BUTTON", LoadTexts::kServerGroup, BS_GROUPBOX, kIdServerGroup);
        } else if (control == TLoadControl::Database) {
            Child(L"BUTTON", LoadTexts::kTableGroup, BS_GROUPBOX, kIdTableGroup);
        } else if (control == TLoadControl::Report) {
            Child(L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, kIdProgressLine);
            Child(L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, kIdOutcomeLine);
        }
        const int id = IdOf(control);
        const std::string label = MarkedLabel(control);
        switch (KindOf(control)) {
        case TControlKind::Edit:
        case TControlKind::Secret: {
            if (!label.empty()) {
                Child(L"STATIC", label, SS_LEFT, LabelIdOf(control));
            }
            const DWORD secret = KindOf(control) == TControlKind::Secret ? ES_PASSWORD : 0;
            const DWORD digits = control == TLoadControl::Port ? ES_NUMBER : 0;
            Child(WC_EDITW, "", WS_TABSTOP | ES_AUTOHSCROLL | secret | digits, id,
                  WS_EX_CLIENTEDGE);
            break;
        }
        case TControlKind::Choice: {
            Child(L"STATIC", label, SS_LEFT, LabelIdOf(control));
            HWND choice = Child(WC_COMBOBOXW, "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, id);
            for (const std::string& name : CharsetChoices()) {
                SendMessageW(choice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(name).c_str()));
            }
            SendMessageW(choice, CB_SETCURSEL, 0, 0);
            break;
        }
        case TControlKind::CheckBox:
            Child(L"BUTTON", label, WS_TABSTOP | BS_AUTOCHECKBOX, id);
            break;
        case TControlKind::Button:
            Child(L"BUTTON", label,
                  WS_TABSTOP | (control == TLoadControl::Load ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                  id);
            break;
        case TControlKind::List: {
            HWND report = Child(
                WC_EDITW, "", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                id, WS_EX_CLIENTEDGE);
            SendMessageW(report, EM_SETLIMITTEXT, 0, 0);
            SetWindowSubclass(report, ReportProcedure, 0, 0);
            break;
        }
        }
    }
}

int TLoadWindow::TextWidth(HWND control) const {
    std::wstring text = WindowText(control);
    std::erase(text, L'&');
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, FFont);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

void TLoadWindow::Place(HWND control, int left, int top, int width, int height) const {
    SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Each group's fields in rows under its caption: the first field of a row after a column of
// labels as wide as the widest, a second one after its own label; check boxes and buttons as
// wide as their texts. All in pixels of the window's DPI.
void TLoadWindow::Layout() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, FDpi);
    if (FFont != nullptr) {
        DeleteObject(FFont);
    }
    FFont = CreateFontIndirectW(&metrics.lfMessageFont);
    for (HWND child = GetWindow(FWindow, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    }

    const int margin = Scale(10);
    const int pad = Scale(10);
    const int gap = Scale(6);
    const int pitch = Scale(28);
    const int edit = Scale(22);
    const int button = Scale(24);
    const int browse = Scale(28);
    const int box = Scale(18); // a check box's square and the room after it
    const int width = Scale(620);
    const int left = margin + pad;
    const int right = width - margin - pad;

    int labels = 0;
    for (const TLoadControl control :
         {TLoadControl::ExportFile, TLoadControl::Charset, TLoadControl::Server, TLoadControl::User,
          TLoadControl::CaFile, TLoadControl::Database}) {
        labels = std::max(labels, TextWidth(Item(LabelIdOf(control))));
    }
    const int fields = left + labels + gap;
    const int middle = fields + (right - fields) / 2;

    int top = margin;
    int row = 0;
    const auto rowTop = [&] { return top + Scale(20) + row * pitch; };
    const auto label = [&](TLoadControl control, int x, int w) {
        HWND item = Item(LabelIdOf(control));
        Place(item, x, rowTop() + (edit - Scale(14)) / 2, w > 0 ? w : TextWidth(item), Scale(14));
    };
    // A drop-down list's height is its open list's.
    const auto field = [&](TLoadControl control, int x, int x2) {
        Place(Item(control), x, rowTop(), x2 - x,
              KindOf(control) == TControlKind::Choice ? Scale(300) : edit);
    };
    const auto withBrowse = [&](TLoadControl control, TLoadControl browseButton, int x) {
        field(control, x, right - browse - Scale(3));
        Place(Item(browseButton), right - browse, rowTop() - 1, browse, edit + 2);
    };
    const auto checkBox = [&](TLoadControl control) {
        const int w = TextWidth(Item(control)) + box + gap;
        Place(Item(control), left, rowTop() + (edit - Scale(17)) / 2, w, Scale(17));
        return left + w;
    };
    // The second field of a row, after its label, from the middle to x2.
    const auto second = [&](TLoadControl control, int x, int x2) {
        const int w = TextWidth(Item(LabelIdOf(control)));
        label(control, x, w);
        field(control, x + w + gap, x2);
    };
    const auto group = [&](int id, int rows) {
        const int height = Scale(20) + rows * pitch + Scale(4);
        Place(Item(id), margin, top, width - 2 * margin, height);
        top += height + Scale(8);
        row = 0;
    };

    label(TLoadControl::ExportFile, left, labels);
    withBrowse(TLoadControl::ExportFile, TLoadControl::BrowseExport, fields);
    ++row;
    label(TLoadControl::Charset, left, labels);
    field(TLoadControl::Charset, fields, fields + Scale(200));
    {
        const int w = std::max(Scale(90), TextWidth(Item(TLoadControl::Check)) + Scale(24));
        Place(Item(TLoadControl::Check), right - w, rowTop() - 1, w, button);
    }
    group(kIdExportGroup, 2);

    label(TLoadControl::Server, left, labels);
    const int portWidth = Scale(64);
    const int portLabel = TextWidth(Item(LabelIdOf(TLoadControl::Port)));
    field(TLoadControl::Server, fields, right - portWidth - gap - portLabel - Scale(12));
    second(TLoadControl::Port, right - portWidth - gap - portLabel, right);
    ++row;
    label(TLoadControl::User, left, labels);
    field(TLoadControl::User, fields, middle - Scale(12));
    second(TLoadControl::Password, middle, right);
    ++row;
    checkBox(TLoadControl::Tls);
    ++row;
    label(TLoadControl::CaFile, left, labels);
    withBrowse(TLoadControl::CaFile, TLoadControl::BrowseCa, fields);
    group(kIdServerGroup, 4);

    label(TLoadControl::Database, left, labels);
    field(TLoadControl::Database, fields, middle - Scale(12));
    second(TLoadControl::Table, middle, right);
    ++row;
    checkBox(TLoadControl::CreateTable);
    ++row;
    withBrowse(TLoadControl::RejectsFile, TLoadControl::BrowseRejects,
               checkBox(TLoadControl::SkipRejects));
    ++row;
    {
        const int x = checkBox(TLoadControl::JoinRepeated);
        field(TLoadControl::Separator, x, x + Scale(48));
    }
    group(kIdTableGroup, 4);

    int x = margin;
    for (const TLoadControl control :
         {TLoadControl::Load, TLoadControl::SaveScript, TLoadControl::Stop}) {
        const int w = std::max(Scale(100), TextWidth(Item(control)) + Scale(28));
        Place(Item(control), x, top, w, Scale(26));
        x += w + gap;
    }
    top += Scale(26) + Scale(10);
    Place(Item(kIdProgressLine), margin, top, width - 2 * margin, Scale(16));
    top += Scale(18);
    Place(Item(kIdOutcomeLine), margin, top, width - 2 * margin, Scale(16));
    top += Scale(20);
    const int reportHeight = Scale(140);
    Place(Item(TLoadControl::Report), margin, top, width - 2 * margin, reportHeight);
    top += reportHeight + margin;

    RECT frame{0, 0, width, top};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongW(FWindow, GWL_STYLE)), FALSE,
                             0, FDpi);
    SetWindowPos(FWindow, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(FWindow, nullptr, TRUE);
}

int TLoadWindow::Run() {
    ShowWindow(FWindow, SW_SHOWNORMAL);
    UpdateWindow(FWindow);
    FRules->Open();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(FWindow, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

// Called on the runner's thread. The reports wait in a queue of the window's own, with at most
// one message in the thread's queue to run the first of them: that queue holds a bounded number
// of messages (10,000 by default), which a load with more refusals would exceed, losing reports.
void TLoadWindow::Post(std::function<void()> report) {
    const std::lock_guard lock(FReportsLock);
    FReports.push_back(std::move(report));
    if (!FReportWaking) {
        FReportWaking = PostMessageW(FWindow, kReportMessage, 0, 0) != 0;
    }
}

// Runs the first report waiting, one a message and in order, also while a box of a report before
// holds its own message loop.
void TLoadWindow::RunReport() {
    std::function<void()> report;
    {
        const std::lock_guard lock(FReportsLock);
        FReportWaking = false;
        if (FReports.empty()) {
            return;
        }
        report = std::move(FReports.front());
        FReports.pop_front();
        if (!FReports.empty()) {
            FReportWaking = PostMessageW(FWindow, kReportMessage, 0, 0) != 0;
        }
    }
    Guarded(report);
}

// The reports still waiting when the window goes: the runner has stopped, and they are dropped.
void TLoadWindow::DropReports() {
    const std::lock_guard lock(FReportsLock);
    FReports.clear();
    MSG message;
    while (PeekMessageW(&message, FWindow, kReportMessage, kReportMessage, PM_REMOVE)) {
    }
}

LRESULT CALLBACK TLoadWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<TLoadWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->FWindow = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TLoadWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->Handle(message, wParam, lParam);
}

LRESULT TLoadWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kReportMessage:
        RunReport();
        return 0;
    case WM_TIMER:
        if (wParam == kReportTimer) {
            FlushReport();
            return 0;
        }
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
            Command(LOWORD(wParam));
            return 0;
        }
        break;
    case DM_GETDEFID: {
        // Enter presses the push button with the focus; from anywhere else it is the window's
        // Enter, which starts the load.
        HWND focus = GetFocus();
        if (focus != nullptr && GetParent(focus) == FWindow && IsWindowEnabled(focus) &&
            (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON) != 0) {
            return MAKELRESULT(GetDlgCtrlID(focus), DC_HASDEFID);
        }
        return MAKELRESULT(kIdEnterKey, DC_HASDEFID);
    }
    case WM_NEXTDLGCTL: {
        // As a dialog does: Alt and a label's letter first sends the label, then asks for the
        // control after it.
        HWND target = reinterpret_cast<HWND>(wParam);
        if (LOWORD(lParam) == 0) {
            target = GetNextDlgTabItem(FWindow, GetFocus(), wParam != 0);
        }
        if (target != nullptr) {
            SetFocus(target);
            if ((SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
                SendMessageW(target, EM_SETSEL, 0, -1);
            }
        }
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        // Labels and group captions on the window's button-face background; the report, a
        // read-only edit, on the window colour of a list.
        if (reinterpret_cast<HWND>(lParam) == Item(TLoadControl::Report)) {
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CLOSE: {
        // Closed from inside a handler (a box of its own is up): the rules are still at work,
        // so the close waits until they return.
        if (FDepth > 0) {
            FCloseWanted = true;
            return 0;
        }
        bool close = FRules == nullptr;
        Guarded([&] { close = FRules->CloseAsked(); });
        if (close) {
            DestroyWindow(FWindow);
        }
        return 0;
    }
    case WM_DESTROY:
        FRules.reset();
        FRunner.reset();
        DropReports();
        PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        FDpi = HIWORD(wParam);
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(FWindow, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Layout();
        return 0;
    }
    }
    return DefWindowProcW(FWindow, message, wParam, lParam);
}

void TLoadWindow::Guarded(const std::function<void()>& handler) {
    if (FRules == nullptr) {
        return;
    }
    ++FDepth;
    try {
        handler();
    } catch (const std::exception& error) {
        ShowBox(TLoadBoxIcon::Error, error.what());
    }
    if (--FDepth == 0 && FCloseWanted) {
        FCloseWanted = false;
        PostMessageW(FWindow, WM_CLOSE, 0, 0);
    }
}

void TLoadWindow::Command(int id) {
    Guarded([&] {
        if (id == kIdEnterKey) {
            FRules->EnterPressed();
            return;
        }
        if (id == IDCANCEL) {
            FRules->EscapePressed();
            return;
        }
        const auto control = static_cast<TLoadControl>(id - kIdLoadControl);
        switch (control) {
        case TLoadControl::BrowseExport:
        case TLoadControl::BrowseCa:
        case TLoadControl::BrowseRejects:
            FRules->BrowseClick(control);
            break;
        case TLoadControl::Tls:
        case TLoadControl::SkipRejects:
        case TLoadControl::JoinRepeated:
            FRules->OptionToggled();
            break;
        case TLoadControl::Check:
            FRules->CheckClick();
            break;
        case TLoadControl::Load:
            FRules->LoadClick();
            break;
        case TLoadControl::SaveScript:
            FRules->SaveScriptClick();
            break;
        case TLoadControl::Stop:
            FRules->StopClick();
            break;
        default:
            break;
        }
    });
}

// File names are UTF-8 inside; the runner turns them back into UTF-16 for the file system.
std::string TLoadWindow::Text(TLoadControl control) {
    HWND item = Item(control);
    if (KindOf(control) == TControlKind::Choice) {
        const LRESULT chosen = SendMessageW(item, CB_GETCURSEL, 0, 0);
        if (chosen == CB_ERR) {
            return std::string(LoadTexts::kDetectCharset);
        }
        std::wstring text(static_cast<std::size_t>(
                              SendMessageW(item, CB_GETLBTEXTLEN, static_cast<WPARAM>(chosen), 0)) +
                              1,
                          L'\0');
        text.resize(
            static_cast<std::size_t>(SendMessageW(item, CB_GETLBTEXT, static_cast<WPARAM>(chosen),
                                                  reinterpret_cast<LPARAM>(text.data()))));
        return Utf8(text);
    }
    return Utf8(WindowText(item));
}

void TLoadWindow::SetText(TLoadControl control, const std::string& text) {
    HWND item = Item(control);
    const std::wstring wide = Wide(text);
    if (KindOf(control) == TControlKind::Choice) {
        const LRESULT found = SendMessageW(item, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(wide.c_str()));
        if (found != CB_ERR) {
            SendMessageW(item, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
        }
        return;
    }
    SetWindowTextW(item, wide.c_str());
}

bool TLoadWindow::Checked(TLoadControl control) {
    return SendMessageW(Item(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TLoadWindow::SetChecked(TLoadControl control, bool checked) {
    SendMessageW(Item(control), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TLoadWindow::SetEnabled(TLoadControl control, bool enabled) {
    EnableWindow(Item(control), enabled ? TRUE : FALSE);
    if (HWND label = Item(LabelIdOf(control))) {
        EnableWindow(label, enabled ? TRUE : FALSE);
    }
    // The default button's heavy frame follows the one Enter presses.
    if (control == TLoadControl::Load) {
        SendMessageW(Item(control), BM_SETSTYLE, enabled ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

void TLoadWindow::Focus(TLoadControl control) {
    SetFocus(Item(control));
}

void TLoadWindow::ShowProgress(const std::string& text) {
    SetWindowTextW(Item(kIdProgressLine), Wide(text).c_str());
}

void TLoadWindow::ShowOutcome(const std::string& text) {
    // The outcome comes after the run's last report: the report is whole when it shows.
    FlushReport();
    SetWindowTextW(Item(kIdOutcomeLine), Wide(text).c_str());
}

void TLoadWindow::ClearReport() {
    FPendingReport.clear();
    KillTimer(FWindow, kReportTimer);
    SetWindowTextW(Item(TLoadControl::Report), L"");
}

// Lines come one a refusal, thousands in a run with many: each added to the edit on its own
// would take the window longer than the load, so they go in together at most every 100 ms.
void TLoadWindow::AddReport(const std::string& line) {
    if (FPendingReport.empty()) {
        SetTimer(FWindow, kReportTimer, 100, nullptr);
    }
    FPendingReport += Wide(line);
    FPendingReport += L"\r\n";
}

void TLoadWindow::FlushReport() {
    KillTimer(FWindow, kReportTimer);
    if (FPendingReport.empty()) {
        return;
    }
    HWND report = Item(TLoadControl::Report);
    const int end = GetWindowTextLengthW(report);
    SendMessageW(report, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(report, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(FPendingReport.c_str()));
    FPendingReport.clear();
}

void TLoadWindow::ShowBox(TLoadBoxIcon icon, std::string_view text) {
    UINT kind = MB_ICONINFORMATION;
    if (icon == TLoadBoxIcon::Warning) {
        kind = MB_ICONWARNING;
    } else if (icon == TLoadBoxIcon::Error) {
        kind = MB_ICONERROR;
    }
    const TFocusKeeper focus(FWindow);
    MessageBoxW(FWindow, Wide(text).c_str(), Wide(LoadTexts::kCaption).c_str(),
                MB_OK | MB_APPLMODAL | kind);
}

bool TLoadWindow::Ask(std::string_view question) {
    const TFocusKeeper focus(FWindow);
    return MessageBoxW(FWindow, Wide(question).c_str(), Wide(LoadTexts::kCaption).c_str(),
                       MB_YESNO | MB_APPLMODAL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

std::optional<std::string> TLoadWindow::ChooseFile(const TLoadDialog& dialog,
                                                   const std::string& folder) {
    return ChooseFileName(FWindow, dialog.Kind, dialog.Save, folder);
}

void TLoadWindow::CloseLater() {
    PostMessageW(FWindow, WM_CLOSE, 0, 0);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    try {
        TLoadWindow window(instance);
        if (!window.Create()) {
            return 1;
        }
        return window.Run();
    } catch (const std::exception& error) {
        MessageBoxW(nullptr, Wide(error.what()).c_str(), Wide(LoadTexts::kCaption).c_str(),
                    MB_OK | MB_ICONERROR);
        return 1;
    }
}
