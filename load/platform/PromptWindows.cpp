#include "platform/Prompt.h"

#include <windows.h>

#include <cwchar>

#include "quenlo/QuenloError.h"
#include "quenlo/load/Secret.h"

using namespace quenlo;

namespace {

// A handle, closed at the end of its scope.
class THandle {
public:
    explicit THandle(HANDLE handle = INVALID_HANDLE_VALUE) : FHandle(handle) {}
    ~THandle() {
        if (FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr) {
            CloseHandle(FHandle);
        }
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FHandle; }

private:
    HANDLE FHandle;
};

HANDLE OpenConsole(const wchar_t* name) {
    HANDLE console =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        throw EQuenloError("Cannot ask for the password: there is no terminal; give it in an "
                           "option file's [client] group");
    }
    return console;
}

HANDLE MakeWakeEvent() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        throw EQuenloError("Cannot ask for the password: the system could not make an event "
                           "(error " +
                           std::to_string(GetLastError()) + ")");
    }
    return event;
}

// The console's echo and line editing turned off for as long as it lives, so that each key is
// read as it comes and a wake need not wait for a line, and put back however the scope ends.
class TNoEcho {
public:
    explicit TNoEcho(HANDLE input) : FInput(input), FOff(GetConsoleMode(input, &FSaved) != 0) {
        if (FOff) {
            SetConsoleMode(input,
                           (FSaved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) |
                               ENABLE_PROCESSED_INPUT);
        }
    }
    ~TNoEcho() {
        if (FOff) {
            SetConsoleMode(FInput, FSaved);
        }
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

private:
    HANDLE FInput;
    DWORD FSaved = 0;
    bool FOff;
};

void Show(HANDLE output, const wchar_t* text) {
    DWORD written = 0;
    WriteConsoleW(output, text, static_cast<DWORD>(std::wcslen(text)), &written, nullptr);
}

// Whether a character waits to be read: the console's input is signalled by any event (a key
// let go, the mouse, the focus), which are taken off here so that ReadConsoleW never waits.
bool CharacterWaits(HANDLE input) {
    for (;;) {
        INPUT_RECORD event{};
        DWORD count = 0;
        if (PeekConsoleInputW(input, &event, 1, &count) == 0 || count == 0) {
            return false;
        }
        if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown != 0 &&
            event.Event.KeyEvent.uChar.UnicodeChar != 0) {
            SecureZeroMemory(&event, sizeof event);
            return true;
        }
        ReadConsoleInputW(input, &event, 1, &count);
        SecureZeroMemory(&event, sizeof event);
    }
}

// Appends a character typed as UTF-16 (a pair of surrogates as one) to secret in UTF-8.
void AppendUtf8(std::string& secret, const wchar_t* units, int count) {
    char bytes[8] = {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, units, count, bytes, sizeof bytes, nullptr, nullptr);
    for (int i = 0; i < size; ++i) {
        AppendSecret(secret, bytes[i]);
    }
    SecureZeroMemory(bytes, sizeof bytes);
}

// Takes the last character off secret, as the console's own line editing would.
void EraseLast(std::string& secret) {
    std::size_t size = secret.size();
    while (size > 0 && (static_cast<unsigned char>(secret[size - 1]) & 0xC0) == 0x80) {
        --size;
    }
    if (size > 0) {
        --size;
    }
    ForgetBytes(secret.data() + size, secret.size() - size);
    secret.resize(size);
}

} // namespace

struct TPasswordPrompt::TState {
    THandle Input{OpenConsole(L"CONIN$")};
    THandle Output{OpenConsole(L"CONOUT$")};
    THandle Wake{MakeWakeEvent()};
};

TPasswordPrompt::TPasswordPrompt() : F(std::make_unique<TState>()) {}

TPasswordPrompt::~TPasswordPrompt() = default;

bool TPasswordPrompt::Ask(const char* prompt, std::string& secret) {
    const HANDLE input = F->Input.Get();
    const TNoEcho quiet(input);
    const int size = MultiByteToWideChar(CP_UTF8, 0, prompt, -1, nullptr, 0);
    std::wstring shown(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, prompt, -1, shown.data(), size);
    Show(F->Output.Get(), shown.c_str());
    // Room reserved, and read a character at a time, so that no stray copy is left in memory.
    secret.reserve(1023);
    bool stopped = false;
    wchar_t pending = 0; // the first of a pair of surrogates
    for (;;) {
        const HANDLE waits[2] = {input, F->Wake.Get()};
        const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1) {
            stopped = true;
            break;
        }
        if (woken != WAIT_OBJECT_0) {
            break;
        }
        if (!CharacterWaits(input)) {
            continue;
        }
        wchar_t c = 0;
        DWORD got = 0;
        if (ReadConsoleW(input, &c, 1, &got, nullptr) == 0 || got == 0 || c == L'\r' ||
            c == L'\n') {
            break;
        }
        if (c == L'\b') {
            EraseLast(secret);
        } else if (c >= 0xD800 && c < 0xDC00) {
            pending = c;
        } else if (c >= 0xDC00 && c < 0xE000 && pending != 0) {
            const wchar_t pair[2] = {pending, c};
            AppendUtf8(secret, pair, 2);
            pending = 0;
        } else {
            AppendUtf8(secret, &c, 1);
        }
        c = 0;
    }
    pending = 0;
    Show(F->Output.Get(), L"\r\n");
    return !stopped;
}

void TPasswordPrompt::Wake() noexcept {
    SetEvent(F->Wake.Get());
}

// Windows writes no core file of its own accord, and another user's debugger needs the rights
// to read any process's memory.
void KeepMemoryPrivate() noexcept {}

// The Windows heap has no setting that overwrites freed blocks.
TScrubFreedHeap::TScrubFreedHeap() = default;

TScrubFreedHeap::~TScrubFreedHeap() = default;
