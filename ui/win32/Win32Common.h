#pragma once

// What both windows on Windows share: texts, which they speak in UTF-16 to Windows and in UTF-8
// to the converter and the shared rules, the focus after a box, and the file dialogs.

#include <windows.h>

#include <commdlg.h>

#include <optional>
#include <string>
#include <string_view>

#include "WindowRules.h"

inline std::wstring Wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

inline std::string Utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
    return narrow;
}

inline std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Gives the focus back to the control of window that had it once a box or dialog is gone: the
// window is no dialog, so Windows would leave the focus with no control, and Enter and Space
// would do nothing until Tab.
class TFocusKeeper {
public:
    explicit TFocusKeeper(HWND window) : FWindow(window), FFocus(GetFocus()) {}
    ~TFocusKeeper() {
        if (FFocus != nullptr && IsWindow(FFocus) && IsChild(FWindow, FFocus) &&
            IsWindowEnabled(FFocus)) {
            SetFocus(FFocus);
        }
    }
    TFocusKeeper(const TFocusKeeper&) = delete;
    TFocusKeeper& operator=(const TFocusKeeper&) = delete;

private:
    HWND FWindow;
    HWND FFocus;
};

// The file dialog of that kind: the full path chosen, in UTF-8, or nothing when cancelled. It
// opens in folder, or where Windows last left it when folder is "".
inline std::optional<std::string> ChooseFileName(HWND owner, const TFileDialogKind& dialog,
                                                 bool save, const std::string& folder = {}) {
    // "Name\0pattern\0" for each choice, and one more NUL at the end.
    std::wstring filter;
    for (const TFileFilter& choice : dialog.Filters) {
        filter += Wide(choice.Name) + L'\0' + Wide(choice.Pattern) + L'\0';
    }
    const std::wstring title = Wide(dialog.Title);
    const std::wstring extension = Wide(dialog.DefaultExtension);
    const std::wstring start = Wide(folder);
    std::wstring path(32768, L'\0');
    OPENFILENAMEW choice{};
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = owner;
    choice.lpstrFilter = filter.c_str();
    choice.nFilterIndex = 1;
    choice.lpstrFile = path.data();
    choice.nMaxFile = static_cast<DWORD>(path.size());
    choice.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    choice.lpstrTitle = title.c_str();
    choice.lpstrDefExt = extension.c_str();
    choice.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    BOOL chosen = FALSE;
    const TFocusKeeper focus(owner);
    if (!save) {
        choice.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
        chosen = GetOpenFileNameW(&choice);
    } else {
        choice.Flags |= OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
        chosen = GetSaveFileNameW(&choice);
    }
    if (!chosen) {
        return std::nullopt;
    }
    path.resize(path.find(L'\0'));
    return Utf8(path);
}
