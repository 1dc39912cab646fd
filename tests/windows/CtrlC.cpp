// Starts a program on a console of its own, presses Ctrl-C there once the file READY exists, and
// exits with the program's exit code; the seconds from the key to the program's end go to
// standard error. (wine 8 cannot send Ctrl-Break: GenerateConsoleCtrlEvent refuses it; nor can
// it type into a console it made: WriteConsoleInputW fails.) Usage:
// quenlo-ctrl-c READY PROGRAM ARGUMENTS...

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring Quoted(const wchar_t* argument) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t* c = argument; *c != L'\0'; ++c) {
        if (*c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(*c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += *c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

BOOL WINAPI Ignore(DWORD /*event*/) {
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: quenlo-ctrl-c READY PROGRAM ARGUMENTS...\n", stderr);
        return 2;
    }
    // The key reaches every process of the console: the driver makes a console of its own, which
    // the program inherits, and ignores the key itself. The program's output still goes where the
    // driver's did.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    if (AllocConsole() == 0) {
        std::fprintf(stderr, "cannot make a console: error %lu\n", GetLastError());
        return 2;
    }
    // A handler of its own: ignoring the key with a null one would be inherited by the program.
    SetConsoleCtrlHandler(Ignore, TRUE);
    std::wstring line;
    for (int i = 2; i < argc; ++i) {
        line += (line.empty() ? L"" : L" ") + Quoted(argv[i]);
    }
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = input;
    start.hStdOutput = output;
    start.hStdError = error;
    PROCESS_INFORMATION process{};
    // Not in a process group of its own, which would start with Ctrl-C ignored.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                       &process) == 0) {
        std::fprintf(stderr, "cannot start the program: error %lu\n", GetLastError());
        return 2;
    }
    CloseHandle(process.hThread);
    while (GetFileAttributesW(argv[1]) == INVALID_FILE_ATTRIBUTES) {
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
            std::fputs("the program ended before READY appeared\n", stderr);
            return 2;
        }
    }
    LARGE_INTEGER frequency{};
    LARGE_INTEGER sent{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&sent);
    if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) {
        std::fprintf(stderr, "cannot press Ctrl-C: error %lu\n", GetLastError());
        TerminateProcess(process.hProcess, 2);
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    LARGE_INTEGER ended{};
    QueryPerformanceCounter(&ended);
    DWORD code = 2;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    std::fprintf(stderr, "ended %.2f s after Ctrl-C\n",
                 static_cast<double>(ended.QuadPart - sent.QuadPart) /
                     static_cast<double>(frequency.QuadPart));
    return static_cast<int>(code);
}
