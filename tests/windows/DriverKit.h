#pragma once

// What the Win32 drivers share: checks that print as they go, waits, texts read with WM_GETTEXT,
// the boxes of a process found by caption, and keys posted where the keyboard sends them.

#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace driver {

using namespace std::chrono_literals;

inline int gFailures = 0;

inline void Check(bool condition, const std::string& what) {
    std::printf("%s: %s\n", condition ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!condition) {
        ++gFailures;
    }
}

inline std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
    return narrow;
}

inline std::wstring Wide(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

inline std::string ReadAll(const std::wstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file) {
        return "<missing>";
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::wstring& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

inline std::wstring Text(HWND window) {
    std::wstring text(static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1,
                      L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

// A box or dialog of the process with this caption.
inline HWND FindBox(DWORD process, const std::wstring& caption) {
    struct TSearch {
        DWORD Process;
        const std::wstring* Caption;
        HWND Found;
    } search{process, &caption, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* wanted = reinterpret_cast<TSearch*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[64] = {};
            GetClassNameW(window, className, 64);
            if (owner == wanted->Process && std::wstring(className) == L"#32770" &&
                IsWindowVisible(window) && Text(window) == *wanted->Caption) {
                wanted->Found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// One start of a program, ended when the case is over, with its main window of that class.
class TProgram {
public:
    TProgram(const std::wstring& program, const wchar_t* windowClass) : FClass(windowClass) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring command = L"\"" + program + L"\"";
        if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &FProcess)) {
            return;
        }
        WaitForInputIdle(FProcess.hProcess, 30000);
        WaitFor([&] {
            EnumThreadWindows(
                FProcess.dwThreadId,
                [](HWND window, LPARAM data) -> BOOL {
                    auto* self = reinterpret_cast<TProgram*>(data);
                    wchar_t className[64] = {};
                    GetClassNameW(window, className, 64);
                    if (className == self->FClass && IsWindowVisible(window)) {
                        self->Handle = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(this));
            return Handle != nullptr;
        });
    }
    ~TProgram() {
        if (FProcess.hProcess == nullptr) {
            return;
        }
        if (WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(FProcess.hProcess, 1);
            WaitForSingleObject(FProcess.hProcess, 10000);
        }
        CloseHandle(FProcess.hThread);
        CloseHandle(FProcess.hProcess);
    }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    HWND Item(int id) const { return GetDlgItem(Handle, id); }
    // Posted, not sent: a run and its box may live inside the button's handler.
    void Click(int id) const { PostMessageW(Item(id), BM_CLICK, 0, 0); }
    // Sent, for a message whose handler returns at once: when this returns, the window has
    // handled it, also in the middle of a run.
    bool Send(HWND target, UINT message, WPARAM wParam = 0) const {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(target, message, wParam, 0, SMTO_NORMAL, 30000, &result) != 0;
    }
    HWND WaitForBox(const std::wstring& caption,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        HWND box = nullptr;
        WaitFor([&] { return (box = FindBox(FProcess.dwProcessId, caption)) != nullptr; }, limit);
        return box;
    }
    // The box's text, after which it is answered with that button.
    static std::wstring Answer(HWND box, int button = IDOK) {
        const std::wstring text = Text(GetDlgItem(box, 0xFFFF));
        PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
        return text;
    }
    // The control with the keyboard focus in the window's thread, and whether a menu is open.
    HWND Focus() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(FProcess.dwThreadId, &info) ? info.hwndFocus : nullptr;
    }
    bool InMenu() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(FProcess.dwThreadId, &info) && (info.flags & GUI_INMENUMODE) != 0;
    }
    // A key pressed and released where the keyboard sends it: to the control with the focus.
    // Alt and F10 come as system keys, Alt with its context bit.
    void Key(WPARAM key) const {
        const bool system = key == VK_MENU || key == VK_F10;
        const LPARAM context = key == VK_MENU ? 1 << 29 : 0;
        HWND target = Focus() != nullptr ? Focus() : Handle;
        PostMessageW(target, system ? WM_SYSKEYDOWN : WM_KEYDOWN, key, 1 | context);
        PostMessageW(target, system ? WM_SYSKEYUP : WM_KEYUP, key,
                     static_cast<LPARAM>(0xC0000001u) | context);
    }
    // Alt held with a letter, as the keyboard's translation hands it to the control with the
    // focus.
    void AltLetter(wchar_t letter) const {
        HWND target = Focus() != nullptr ? Focus() : Handle;
        PostMessageW(target, WM_SYSCHAR, letter, 1 | (1 << 29));
    }
    // Returns once the window has handled what was posted to it before: the first message
    // sent is answered within the call that then takes the posted ones, the second after it.
    void Sync() const {
        Send(Handle, WM_NULL);
        Send(Handle, WM_NULL);
    }
    bool Ended(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return WaitForSingleObject(FProcess.hProcess, static_cast<DWORD>(limit.count())) ==
               WAIT_OBJECT_0;
    }

    HWND Handle = nullptr;

private:
    std::wstring FClass;
    PROCESS_INFORMATION FProcess{};
};

} // namespace driver
