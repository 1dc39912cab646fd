// The window on Windows, drawn with the plain Windows API: the same components, texts, places and
// behaviour as the Qt window, all taken from TWindowRules. Wide (UTF-16) calls throughout; the
// converter and the shared texts speak UTF-8.

#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "Resources.h"
#include "Win32Common.h"
#include "WindowRules.h"

namespace {

// Draws the main window with plain Win32 calls and leaves decisions to TWindowRules. A message
// goes from Procedure to Handle, a button or menu choice on to Command and the matching FRules
// handler, and the rules answer through the TWindowView overrides that TMainWindow implements. A
// conversion runs inside its WM_COMMAND handler on this one thread, so during it messages get
// through by way of HandlePendingEvents. FGauge holds the progress numbers that ShowProgress
// writes and the gauge window paints. Create has to succeed before Run is called.
constexpr wchar_t kWindowClass[] = L"TfmPlendor";
constexpr wchar_t kGaugeClass[] = L"TPieGauge";

// The pie indicator: a black slice on a white disc, clockwise from twelve o'clock, with the whole
// percentage in the middle, black on white and white on black.
struct TGauge {
    // ShowProgress keeps Progress within 0 to MaxValue, and 0 when MaxValue is negative.
    int MaxValue = 100;
    int Progress = 0;

    // The TGauge comes in as the creation parameter and is kept in the window's user data, so one
    // static procedure can reach its object. Until WM_NCCREATE has stored it, the pointer is null.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* gauge = reinterpret_cast<TGauge*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
        case WM_NCCREATE:
            // Goes on to DefWindowProcW, whose nonzero answer lets the creation continue;
            // returning 0 here would cancel it.
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(
                                  reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
            break;
        case WM_ERASEBKGND:
            // Paint fills the whole client area itself, so claiming the background as erased
            // avoids a flash of bare background.
            return 1;
        case WM_PAINT:
            if (gauge != nullptr) {
                gauge->Paint(window);
                return 0;
            }
            break;
        case WM_SETFONT:
            // The font is only borrowed: TMainWindow owns it and sends a new handle before the
            // gauge paints again after a layout.
            SetPropW(window, L"Font", reinterpret_cast<HANDLE>(wParam));
            return 0;
        case WM_NCDESTROY:
            // Window properties have to be removed before the window is gone; this is its last
            // message.
            RemovePropW(window, L"Font");
            break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // Composes disc, slice and text in a memory bitmap and copies it to the screen in one step.
    // Two regions, the slice and the rest of the disc, steer both the black fill and the colour of
    // the text.
    void Paint(HWND window) const {
        PAINTSTRUCT paint;
        HDC screen = BeginPaint(window, &paint);
        RECT area;
        GetClientRect(window, &area);
        const int width = area.right;
        const int height = area.bottom;
        // Drawn off screen first, so that frequent updates do not flicker.
        HDC dc = CreateCompatibleDC(screen);
        // Made to match the screen, not dc: a new memory DC holds a one-pixel monochrome bitmap,
        // and a match to that would lose the colours.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
        // Each object selected into dc hands back the previous one, which is put back at the end,
        // because GDI objects must not be deleted while selected.
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));

        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
        Ellipse(dc, 0, 0, width, height);
        const int percent = PercentDone(0, MaxValue, Progress);
        HRGN disc = CreateEllipticRgn(0, 0, width + 1, height + 1);
        // Starts out empty and stays so at 0 percent: nothing is painted black and the whole disc
        // takes black text.
        HRGN slice = CreateRectRgn(0, 0, 0, 0);
        // At 100 the start and end radials would coincide, so the disc itself is taken as the
        // slice.
        if (percent >= 100) {
            CombineRgn(slice, disc, nullptr, RGN_COPY);
        } else if (percent > 0) {
            // Angles count anticlockwise from three o'clock, so the slice starts at a quarter turn
            // and subtracts its share. At 25 percent the angle is 0 and the end lies due right of
            // the centre; at 50 it is minus a quarter turn and the end lies straight below.
            const double angle = 3.14159265358979 / 2 - 2 * 3.14159265358979 * percent / 100;
            const int cx = width / 2;
            const int cy = height / 2;
            // Pie only uses the direction from the centre to this point, so it may lie outside the
            // ellipse. The sine is subtracted below because y grows downwards.
            const int endX = cx + static_cast<int>(std::lround(std::cos(angle) * width));
            const int endY = cy - static_cast<int>(std::lround(std::sin(angle) * height));
            // Between BeginPath and EndPath the pie is recorded, not drawn; PathToRegion then
            // turns the outline into a region.
            BeginPath(dc);
            SetArcDirection(dc, AD_CLOCKWISE);
            Pie(dc, 0, 0, width + 1, height + 1, cx, 0, endX, endY);
            EndPath(dc);
            // PathToRegion returns a new region, so the empty one is released first.
            DeleteObject(slice);
            slice = PathToRegion(dc);
        }
        FillRgn(dc, slice, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));

        const std::wstring text = std::to_wstring(percent) + L"%";
        auto* font = static_cast<HFONT>(GetPropW(window, L"Font"));
        // Without a WM_SETFONT so far there is no property, and the DC's own font is used.
        HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        // The text is drawn twice at the same spot, each time clipped to one region. A digit that
        // straddles the edge of the slice therefore comes out black on its white part and white on
        // its black part.
        HRGN white = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(white, disc, slice, RGN_DIFF);
        SelectClipRgn(dc, white);
        SetTextColor(dc, RGB(0, 0, 0));
        DrawTextW(dc, text.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectClipRgn(dc, slice);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextW(dc, text.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectClipRgn(dc, nullptr);
        if (oldFont != nullptr) {
            SelectObject(dc, oldFont);
        }
        DeleteObject(white);
        DeleteObject(slice);
        DeleteObject(disc);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);

        BitBlt(screen, 0, 0, width, height, dc, 0, 0, SRCCOPY);
        // The bitmap has to leave the DC before it can be deleted.
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        EndPaint(window, &paint);
    }
};

// The rules and both window procedures keep pointers or references into this object, so it can't
// be copied and has to outlive its window. TWindowView is a private base: only the class itself
// can pass itself on as a view.
class TMainWindow final : private TWindowView {
public:
    explicit TMainWindow(HINSTANCE instance) : FInstance(instance) {}
    ~TMainWindow() override {
        // Buttons use an image list without owning it, so the lists are destroyed here.
        for (HIMAGELIST list : FImageLists) {
            ImageList_Destroy(list);
        }
        if (FFont != nullptr) {
            DeleteObject(FFont);
        }
        // A window destroys its menu with it; a menu that never got a window is left here.
        if (FMenu != nullptr && FWindow == nullptr) {
            DestroyMenu(FMenu);
        }
    }
    TMainWindow(const TMainWindow&) = delete;
    TMainWindow& operator=(const TMainWindow&) = delete;

    bool Create();
    int Run();

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateComponents();
    void CreateMenu();
    HWND Child(const wchar_t* className, std::string_view text, DWORD style, int id,
               DWORD extendedStyle = 0);
    void SetGlyph(HWND button, int bitmap, bool captioned);
    void Layout();
    // MulDiv rounds to the nearest pixel: 21 at 144 dots per inch gives 31.5 and so 32.
    int Scale(int pixels) const { return MulDiv(pixels, static_cast<int>(FDpi), 96); }
    // All controls are direct children of the main window, including those drawn inside a group
    // box. The parent argument therefore only adds the group's offset.
    void PlaceAt(int id, WindowLayout::TPlace place, WindowLayout::TPlace parent = {0, 0, 0, 0});
    void PlaceLabel(int labelId, int editId, WindowLayout::TSize least);
    void Command(int id);
    HWND Item(int id) const { return GetDlgItem(FWindow, id); }

    std::string FieldText(TField field) override;
    void SetFieldText(TField field, const std::string& text) override;
    void ShowRunning(bool running) override;
    void ShowProgress(int maxValue, int progress) override;
    void HandlePendingEvents() override;
    void ShowBox(TBoxIcon icon, std::string_view caption, std::string_view text) override;
    std::optional<std::string> ChooseFile(const TFileDialogKind& dialog) override;
    void CloseLater() override;

    static int FieldId(TField field);

    HINSTANCE FInstance;
    HWND FWindow = nullptr;
    HMENU FMenu = nullptr;
    HFONT FFont = nullptr;
    // Stays at 96 until Create reads the window's real value; WM_DPICHANGED updates it. It has to
    // be current before Layout runs.
    UINT FDpi = 96;
    // The gauge window holds this field's address.
    TGauge FGauge;
    std::vector<HIMAGELIST> FImageLists;
    // Declared last, so the fields the view's methods use are constructed before the rules and
    // destroyed after them.
    TWindowRules FRules{*this};
};

// Returns false when the window class can't be registered or the window can't be created. The
// steps after creation depend on their order: Layout needs the DPI and the finished controls, and
// ShowRunning needs the controls it enables.
bool TMainWindow::Create() {
    WNDCLASSEXW gaugeClass{};
    gaugeClass.cbSize = sizeof gaugeClass;
    gaugeClass.lpfnWndProc = TGauge::Procedure;
    gaugeClass.hInstance = FInstance;
    gaugeClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    gaugeClass.lpszClassName = kGaugeClass;
    RegisterClassExW(&gaugeClass);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = FInstance;
    windowClass.hIcon = LoadIconW(FInstance, MAKEINTRESOURCEW(kIconApplication));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class takes a system colour as its index plus one in place of a brush handle; there is no
    // brush to free.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExW(&windowClass) == 0) {
        return false;
    }
    CreateMenu();
    // Fixed single border with the system menu and the minimise box only.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // The 100 by 100 size is provisional, since the DPI is known only once the window exists;
    // Layout sets the real size. Passing this lets Procedure find the object during creation.
    FWindow = CreateWindowExW(0, kWindowClass, Wide(WindowTexts::Caption()).c_str(), style,
                              WindowLayout::kLeft, WindowLayout::kTop, 100, 100, nullptr, FMenu,
                              FInstance, this);
    if (FWindow == nullptr) {
        return false;
    }
    FDpi = GetDpiForWindow(FWindow);
    CreateComponents();
    Layout();
    ShowRunning(false);
    return true;
}

void TMainWindow::CreateMenu() {
    // The global prefix is needed because the member function hides the API call of the same name.
    FMenu = ::CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, kIdExit, Wide(WindowTexts::kExit).c_str());
    // The popup now belongs to FMenu and is destroyed along with it.
    AppendMenuW(FMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(file),
                Wide(WindowTexts::kFileMenu).c_str());
    // A top-level entry with nothing under it that does nothing when chosen.
    AppendMenuW(FMenu, MF_STRING, kIdHelp, Wide(WindowTexts::kHelp).c_str());
}

HWND TMainWindow::Child(const wchar_t* className, std::string_view text, DWORD style, int id,
                        DWORD extendedStyle) {
    // Controls start at zero size, and Layout places them. For a child window the menu parameter
    // carries the control's number, by which Item finds it. Only the gauge gets a creation
    // parameter.
    return CreateWindowExW(extendedStyle, className, Wide(text).c_str(),
                           WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, FWindow,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), FInstance,
                           id == kIdGauge ? &FGauge : nullptr);
}

void TMainWindow::CreateComponents() {
    using namespace WindowTexts;
    // The group boxes come first, so that the controls drawn over them stay on top; creation
    // order is also the tab order.
    Child(L"BUTTON", kFilesGroup, BS_GROUPBOX, kIdFiles);
    Child(L"BUTTON", kDataGroup, BS_GROUPBOX, kIdData);
    Child(L"STATIC", kRUSMARCFileLabel, SS_LEFT, kIdRUSMARCFileLabel);
    Child(WC_EDITW, "", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, kIdRUSMARCFileName,
          WS_EX_CLIENTEDGE);
    SetGlyph(Child(L"BUTTON", "", WS_TABSTOP | BS_PUSHBUTTON, kIdOpenRUSMARCFile),
             kBitmapOpenFolder, false);
    Child(L"STATIC", kMySQLFileLabel, SS_LEFT, kIdMySQLFileLabel);
    Child(WC_EDITW, "", WS_TABSTOP | ES_AUTOHSCROLL, kIdMySQLFileName, WS_EX_CLIENTEDGE);
    SetGlyph(Child(L"BUTTON", "", WS_TABSTOP | BS_PUSHBUTTON, kIdSaveMySQLFile),
             kBitmapSaveToDiskette, false);
    Child(L"STATIC", kDatabaseLabel, SS_LEFT, kIdDatabaseLabel);
    Child(WC_EDITW, "", WS_TABSTOP | ES_AUTOHSCROLL, kIdDatabaseName, WS_EX_CLIENTEDGE);
    Child(L"STATIC", kTableLabel, SS_LEFT, kIdTableLabel);
    Child(WC_EDITW, "", WS_TABSTOP | ES_AUTOHSCROLL, kIdTableName, WS_EX_CLIENTEDGE);
    SetGlyph(Child(L"BUTTON", kStart, WS_TABSTOP | BS_PUSHBUTTON, kIdStart), kBitmapGearWheels,
             true);
    SetGlyph(Child(L"BUTTON", kStop, WS_TABSTOP | BS_PUSHBUTTON, kIdStop), kBitmapStopSign, true);
    Child(kGaugeClass, "", 0, kIdGauge);
}

// The 32 x 16 glyph holds the normal picture and the disabled one; its bottom-left colour is
// transparent. The button takes one picture for each of its six states.
void TMainWindow::SetGlyph(HWND button, int bitmap, bool captioned) {
    // Loads the glyph as a bitmap of its own, which this method deletes once the list holds copies
    // of its pictures.
    auto* glyph = static_cast<HBITMAP>(
        LoadImageW(FInstance, MAKEINTRESOURCEW(bitmap), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    // Without a glyph the button simply keeps its caption.
    if (glyph == nullptr) {
        return;
    }
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 6, 0);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, glyph);
    const COLORREF transparent = GetPixel(dc, 0, 15);
    // A bitmap can be selected into only one DC at a time, so it is released before the image list
    // works with it.
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    // Normal, hot, pressed, disabled, default, stylus hot.
    for (int i = 0; i < 3; ++i) {
        // Each call splits the 32-pixel strip into two 16-pixel pictures, so three calls give
        // normal at 0, 2 and 4 and disabled at 1, 3 and 5.
        ImageList_AddMasked(list, glyph, transparent);
    }
    // Overwrites places 1 and 5, hot and stylus hot, with the normal picture from 0. The disabled
    // one remains only at 3, the place of the disabled state.
    ImageList_Copy(list, 1, list, 0, ILCF_MOVE);
    ImageList_Copy(list, 5, list, 0, ILCF_MOVE);
    DeleteObject(glyph);
    // Kept until the destructor, because the button goes on drawing from it.
    FImageLists.push_back(list);

    BUTTON_IMAGELIST images{};
    images.himl = list;
    images.uAlign = captioned ? BUTTON_IMAGELIST_ALIGN_LEFT : BUTTON_IMAGELIST_ALIGN_CENTER;
    images.margin = {captioned ? 6 : 0, 0, 0, 0};
    SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
}

void TMainWindow::PlaceAt(int id, WindowLayout::TPlace place, WindowLayout::TPlace parent) {
    // Adds the offsets before scaling, so rounding happens once. The open button at 528, 16 in the
    // files group at 8, 8 lands on 536, 24, or 804, 36 at 144 dots per inch.
    SetWindowPos(Item(id), nullptr, Scale(parent.Left + place.Left), Scale(parent.Top + place.Top),
                 Scale(place.Width), Scale(place.Height), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Left of its edit, 3 pixels from it, centred on its height; wider to the left when the text
// needs more room in the font at hand.
void TMainWindow::PlaceLabel(int labelId, int editId, WindowLayout::TSize least) {
    // Measures the edit where it now stands, so the edit has to be placed first.
    HWND label = Item(labelId);
    RECT edit;
    GetWindowRect(Item(editId), &edit);
    // Turns screen coordinates into the main window's client coordinates, which SetWindowPos
    // expects for a child.
    MapWindowPoints(nullptr, FWindow, reinterpret_cast<POINT*>(&edit), 2);
    HDC dc = GetDC(label);
    // A DC from GetDC starts with the system font; without this the width would be measured in the
    // wrong one.
    HGDIOBJ old = SelectObject(dc, FFont);
    const std::wstring text = WindowText(label);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    const int width = std::max(Scale(least.Width), static_cast<int>(size.cx));
    const int height = std::max(Scale(least.Height), static_cast<int>(size.cy));
    // At 96 dots per inch the first edit spans 112 across and 24 to 45 down. A label of the least
    // size, 89 by 13, then gets its left at 112 - 3 - 89 = 20 and its top at (24 + 45 - 13) / 2 =
    // 28.
    SetWindowPos(label, nullptr, edit.left - Scale(WindowLayout::kLabelSpacing) - width,
                 (edit.top + edit.bottom - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Rebuilds font, window size and all places from FDpi. It runs once from Create and again on each
// DPI change, so it must be repeatable.
void TMainWindow::Layout() {
    using namespace WindowLayout;
    if (FFont != nullptr) {
        // The controls still hold this handle, so the loop below has to give every child the new
        // font.
        DeleteObject(FFont);
    }
    // A negative height asks for the height of the characters, not of the line cell: 8 points at
    // 96 dots per inch are 10.67 pixels, rounded to 11.
    FFont = CreateFontW(-Scale(kFontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, Wide(kFontName).c_str());
    for (HWND child = GetWindow(FWindow, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    }

    RECT frame{0, 0, Scale(kClientSize.Width), Scale(kClientSize.Height)};
    // Grows the client size by the border, the caption and, through TRUE, the menu bar. The
    // rectangle's left and top become negative, hence the differences below.
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongW(FWindow, GWL_STYLE)), TRUE,
                             0, FDpi);
    SetWindowPos(FWindow, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    PlaceAt(kIdGauge, kGauge);
    PlaceAt(kIdFiles, kFilesGroup);
    PlaceAt(kIdRUSMARCFileName, kRUSMARCFileEdit, kFilesGroup);
    PlaceAt(kIdOpenRUSMARCFile, kOpenButton, kFilesGroup);
    PlaceAt(kIdMySQLFileName, kMySQLFileEdit, kFilesGroup);
    PlaceAt(kIdSaveMySQLFile, kSaveButton, kFilesGroup);
    PlaceAt(kIdData, kDataGroup);
    PlaceAt(kIdDatabaseName, kDatabaseEdit, kDataGroup);
    PlaceAt(kIdTableName, kTableEdit, kDataGroup);
    PlaceAt(kIdStart, kStartButton);
    PlaceAt(kIdStop, kStopButton);
    // Labels come after the edits because PlaceLabel reads the edits' positions.
    PlaceLabel(kIdRUSMARCFileLabel, kIdRUSMARCFileName, WindowLayout::kRUSMARCFileLabel);
    PlaceLabel(kIdMySQLFileLabel, kIdMySQLFileName, WindowLayout::kMySQLFileLabel);
    PlaceLabel(kIdDatabaseLabel, kIdDatabaseName, WindowLayout::kDatabaseLabel);
    PlaceLabel(kIdTableLabel, kIdTableName, WindowLayout::kTableLabel);
    InvalidateRect(FWindow, nullptr, TRUE);
}

int TMainWindow::Run() {
    ShowWindow(FWindow, SW_SHOWNORMAL);
    UpdateWindow(FWindow);
    SetFocus(Item(kIdRUSMARCFileName));
    MSG message;
    // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Handles Tab and the other dialog keys, though this is no dialog; a message it has used
        // must not be dispatched again.
        if (!IsDialogMessageW(FWindow, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

LRESULT CALLBACK TMainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<TMainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // Set here, before CreateWindowExW returns, because Handle already uses FWindow for the
        // messages sent during creation.
        self->FWindow = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TMainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE have no object yet.
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->Handle(message, wParam, lParam);
}

LRESULT TMainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // Lets through button clicks and menu choices, which have no control handle in lParam.
        // Other notifications, such as an edit's text changes, go to the default handling.
        if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
            Command(LOWORD(wParam));
            return 0;
        }
        break;
    case DM_GETDEFID: {
        // As in a dialog, Enter presses the push button with the focus; elsewhere it does
        // nothing.
        HWND focus = GetFocus();
        if (focus != nullptr && GetParent(focus) == FWindow && IsWindowEnabled(focus) &&
            (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON) != 0) {
            return MAKELRESULT(GetDlgCtrlID(focus), DC_HASDEFID);
        }
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        // Labels and group box captions on the window's button-face background.
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
        // A system brush, which nobody has to delete.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CLOSE:
        // During a run the answer is false and the window stays. After the run CloseLater posts
        // WM_CLOSE again, and that one gets through.
        if (FRules.CloseAsked()) {
            DestroyWindow(FWindow);
        }
        return 0;
    case WM_DESTROY:
        // Queues the WM_QUIT that ends the loop in Run.
        PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        FDpi = HIWORD(wParam);
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        // Takes only the suggested position; Layout works out the size from the client size at the
        // new DPI.
        SetWindowPos(FWindow, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Layout();
        return 0;
    }
    }
    return DefWindowProcW(FWindow, message, wParam, lParam);
}

void TMainWindow::Command(int id) {
    // Guarded shows a handler's error in a box, so that it doesn't travel up through the window
    // procedure. For Start this call returns only when the whole run is over, and other commands
    // can arrive nested inside it.
    FRules.Guarded([&] {
        switch (id) {
        case kIdOpenRUSMARCFile:
            FRules.OpenRUSMARCFileClick();
            break;
        case kIdSaveMySQLFile:
            FRules.SaveMySQLFileClick();
            break;
        case kIdStart:
            FRules.StartClick();
            break;
        case kIdStop:
            FRules.StopClick();
            break;
        case kIdExit:
            // Takes the same way as the close box, so a run in progress holds up both alike.
            SendMessageW(FWindow, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
    });
}

int TMainWindow::FieldId(TField field) {
    switch (field) {
    case TField::RUSMARCFileName:
        return kIdRUSMARCFileName;
    case TField::MySQLFileName:
        return kIdMySQLFileName;
    case TField::DatabaseName:
        return kIdDatabaseName;
    case TField::TableName:
        // Leaves the switch for the return below, which gives the function a result on every path.
        break;
    }
    return kIdTableName;
}

// File names reach the converter in UTF-8, which it turns back into UTF-16 for the file system.
std::string TMainWindow::FieldText(TField field) {
    return Utf8(WindowText(Item(FieldId(field))));
}

void TMainWindow::SetFieldText(TField field, const std::string& text) {
    SetWindowTextW(Item(FieldId(field)), Wide(text).c_str());
}

void TMainWindow::ShowRunning(bool running) {
    // The controls are siblings of the group boxes, not their children, so disabling a group box
    // wouldn't disable what is drawn inside it.
    for (int id : {kIdFiles, kIdRUSMARCFileLabel, kIdRUSMARCFileName, kIdOpenRUSMARCFile,
                   kIdMySQLFileLabel, kIdMySQLFileName, kIdSaveMySQLFile, kIdData, kIdDatabaseLabel,
                   kIdDatabaseName, kIdTableLabel, kIdTableName, kIdStart}) {
        EnableWindow(Item(id), running ? FALSE : TRUE);
    }
    // Comes before the focus is moved, since a disabled button can't take it.
    EnableWindow(Item(kIdStop), running ? TRUE : FALSE);
    // A disabled control cannot keep the focus, and the dialog keys need one.
    HWND focus = GetFocus();
    if (running && (focus == nullptr || !IsWindowEnabled(focus))) {
        SetFocus(Item(kIdStop));
    } else if (!running && (focus == nullptr || focus == Item(kIdStop))) {
        // Stop has just been disabled, so the focus moves to Start; any other control that holds
        // it keeps it.
        SetFocus(Item(kIdStart));
    }
}

void TMainWindow::ShowProgress(int maxValue, int progress) {
    // Taken before the fields change, to compare with the new percentage. With a maximum of 1000,
    // going from 421 to 429 stays at 42 and repaints nothing, while 430 does.
    const int before = PercentDone(0, FGauge.MaxValue, FGauge.Progress);
    FGauge.MaxValue = maxValue;
    // std::clamp needs its lower bound not above the upper one, so a negative maximum is handled
    // apart.
    FGauge.Progress = maxValue < 0 ? 0 : std::clamp(progress, 0, maxValue);
    // Set once per record; only a change of the percentage is worth a repaint.
    if (PercentDone(0, FGauge.MaxValue, FGauge.Progress) != before) {
        // Only marks the gauge as out of date; it is painted when messages are next handled.
        InvalidateRect(Item(kIdGauge), nullptr, FALSE);
    }
}

// The run stays on this thread: the window answers through the messages let through here.
void TMainWindow::HandlePendingEvents() {
    MSG message;
    // Empties the queue and returns without waiting. A click on Stop dispatched here reaches
    // Command while StartClick is still on the stack.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // PeekMessageW has taken WM_QUIT off the queue; posting it again lets the loop in Run
            // see it and end.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (!IsDialogMessageW(FWindow, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void TMainWindow::ShowBox(TBoxIcon icon, std::string_view caption, std::string_view text) {
    UINT kind = MB_ICONINFORMATION;
    if (icon == TBoxIcon::Warning) {
        kind = MB_ICONWARNING;
    } else if (icon == TBoxIcon::Error) {
        kind = MB_ICONERROR;
    }
    const TFocusKeeper focus(FWindow);
    // With FWindow as owner, the main window takes no input until the box is closed.
    MessageBoxW(FWindow, Wide(text).c_str(), Wide(caption).c_str(), MB_OK | MB_APPLMODAL | kind);
}

std::optional<std::string> TMainWindow::ChooseFile(const TFileDialogKind& dialog) {
    // Tells the dialogs apart by address: kOpenDialog itself gives false, and any other object,
    // even a copy of it, gives true.
    return ChooseFileName(FWindow, dialog, &dialog != &kOpenDialog);
}

void TMainWindow::CloseLater() {
    // Posted, not sent: it waits in the queue and then passes through CloseAsked like any other
    // close.
    PostMessageW(FWindow, WM_CLOSE, 0, 0);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    // Registers the standard control classes before the window creates its buttons, edits and
    // labels.
    InitCommonControlsEx(&controls);
    // Lives until the program returns, so the pointers stored in the windows stay valid throughout
    // the message loop.
    TMainWindow window(instance);
    if (!window.Create()) {
        return 1;
    }
    try {
        return window.Run();
    } catch (const std::exception& error) {
        // Shown without an owner, as the main window may no longer exist.
        MessageBoxW(nullptr, Wide(error.what()).c_str(),
                    Wide(WindowTexts::kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
}
