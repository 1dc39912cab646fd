#include "platform/Platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwctype>
#include <random>
#include <system_error>
#include <thread>

namespace quenlo {

unsigned UsableCores() {
    return std::max(1U, std::thread::hardware_concurrency());
}

namespace {

std::wstring Wide(const std::string& name) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), size);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), name.data(), size,
                        nullptr, nullptr);
    return name;
}

// The errno value closest to a Windows error, for messages shared with POSIX.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY; // another program holds the file open
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}

// A C stream over descriptor, which it then owns; null with errno set, the descriptor closed,
// when it fails.
std::FILE* StreamOf(int descriptor, const char* mode) {
    std::FILE* file = _fdopen(descriptor, mode);
    if (file == nullptr) {
        const int error = errno;
        _close(descriptor);
        errno = error;
    }
    return file;
}

// A C stream over a Windows handle; null with errno set when handle is invalid.
std::FILE* StreamOf(HANDLE handle, int flags, const char* mode) {
    if (handle == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (descriptor < 0) {
        const int error = errno;
        CloseHandle(handle);
        errno = error;
        return nullptr;
    }
    return StreamOf(descriptor, mode);
}

HANDLE HandleOf(int descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

bool StampOf(HANDLE handle, TFileStamp& stamp) {
    stamp = {};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return handle != INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        return false;
    }
    stamp.Regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    stamp.Size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    stamp.Modified =
        static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                  info.ftLastWriteTime.dwLowDateTime);
    stamp.Device = info.dwVolumeSerialNumber;
    stamp.Identity = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

// ERROR_DIRECTORY_NOT_SUPPORTED, which mingw-w64's headers lack.
constexpr DWORD kDirectoryNotSupported = 336;

// The Windows error an errno value stands for, the other way from ErrnoOf; 0 for none.
DWORD WindowsErrorOf(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EISDIR:
        return kDirectoryNotSupported;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ECANCELED:
        return ERROR_OPERATION_ABORTED;
    case EIO:
        return ERROR_IO_DEVICE;
    default:
        return 0;
    }
}

} // namespace

std::filesystem::path PathOf(const std::string& name) {
    return Wide(name);
}

// The C runtime's texts are English whatever the user's language; a Windows program says why in
// the system's words.
std::string SystemText(int error) {
    wchar_t* text = nullptr;
    const DWORD code = WindowsErrorOf(error);
    const DWORD size =
        code == 0 ? 0
                  : FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide(text != nullptr ? text : L"", size);
    LocalFree(text);
    // The system's texts end with a line break.
    while (!wide.empty() && std::iswspace(wide.back())) {
        wide.pop_back();
    }
    return wide.empty() ? std::string(std::strerror(error)) : Utf8(wide);
}

std::string NameOf(const std::filesystem::path& path) {
    return Utf8(path.wstring());
}

std::FILE* OpenForReading(const std::string& name) {
    if (name == kStandardInput) {
        const int copy = _dup(_fileno(stdin));
        if (copy < 0) {
            return nullptr;
        }
        _setmode(copy, _O_BINARY);
        return StreamOf(copy, "rb");
    }
    // Other programs may read the file meanwhile, but not write, rename or delete it.
    HANDLE handle = CreateFileW(Wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return StreamOf(handle, _O_RDONLY, "rb");
}

std::FILE* OpenForWriting(const std::string& name, bool exclusive) {
    if (!exclusive) {
        return _wfopen(Wide(name).c_str(), L"wb");
    }
    HANDLE handle = CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return StreamOf(handle, _O_WRONLY, "wb");
}

std::FILE* OpenSpool(const std::string& folder) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "\\quenlo-spool.%08x.tmp", random());
        // Windows cannot delete an open file; it deletes this one once its handle is closed,
        // also when the process is killed.
        HANDLE handle = CreateFileW(Wide(folder + suffix).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return StreamOf(handle, _O_RDWR, "w+b");
        }
    }
    errno = EEXIST;
    return nullptr;
}

std::string SpoolFolder() {
    wchar_t folder[MAX_PATH + 2] = {};
    const DWORD size = GetTempPathW(MAX_PATH + 2, folder);
    std::wstring name(folder, size);
    while (name.size() > 3 && (name.back() == L'\\' || name.back() == L'/')) {
        name.pop_back();
    }
    return name.empty() ? std::string(".") : Utf8(name);
}

bool StampOf(int descriptor, TFileStamp& stamp) {
    return StampOf(HandleOf(descriptor), stamp);
}

bool StampOf(const std::string& name, TFileStamp& stamp) {
    HANDLE handle =
        CreateFileW(Wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool done = StampOf(handle, stamp);
    CloseHandle(handle);
    return done;
}

bool IsSeekable(int descriptor) {
    return GetFileType(HandleOf(descriptor)) == FILE_TYPE_DISK;
}

std::int64_t ReadSome(int descriptor, char* to, std::size_t size) {
    return _read(descriptor, to, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

// Windows cannot wait for a pipe to have bytes: its reader looks every few milliseconds, and
// waits for a console's input or for the wake event.
struct TReadWaker::TState {
    int Descriptor = -1;
    HANDLE Woken = nullptr;
};

TReadWaker::TReadWaker(int descriptor) : FState(std::make_unique<TState>()) {
    FState->Descriptor = descriptor;
    FState->Woken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (FState->Woken == nullptr) {
        throw std::system_error(ErrnoOf(GetLastError()), std::generic_category(),
                                "Cannot make an event");
    }
}

TReadWaker::~TReadWaker() {
    CloseHandle(FState->Woken);
}

void TReadWaker::Wake() noexcept {
    SetEvent(FState->Woken);
}

std::int64_t TReadWaker::Read(char* to, std::size_t size) {
    constexpr DWORD kLookEvery = 10; // milliseconds
    HANDLE handle = HandleOf(FState->Descriptor);
    const DWORD type = GetFileType(handle);
    DWORD mode = 0;
    const bool console = type == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
    for (;;) {
        DWORD available = 0;
        if (type == FILE_TYPE_PIPE &&
            (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0)) {
            break; // bytes, or the end or an error, which the read tells
        }
        HANDLE waits[2] = {FState->Woken, handle};
        const DWORD woke = type == FILE_TYPE_PIPE ? WaitForSingleObject(FState->Woken, kLookEvery)
                           : console ? WaitForMultipleObjects(2, waits, FALSE, INFINITE)
                                     : WaitForSingleObject(FState->Woken, 0);
        if (woke == WAIT_OBJECT_0) {
            errno = ECANCELED;
            return -1;
        }
        if (type != FILE_TYPE_PIPE) {
            break;
        }
    }
    return ReadSome(FState->Descriptor, to, size);
}

// Windows opens a named pipe's client end at once, or fails; its writes are not cut short.
struct TWriteWaker::TState {};

TWriteWaker::TWriteWaker() : FState(std::make_unique<TState>()) {}

TWriteWaker::~TWriteWaker() = default;

void TWriteWaker::Wake() noexcept {}

std::FILE* TWriteWaker::Open(const std::string& name) {
    return OpenForWriting(name, false);
}

// Through the stream, which keeps the binary mode it was opened in.
bool TWriteWaker::Write(std::FILE* file, const char* bytes, std::size_t size,
                        std::uint64_t& written) {
    return WriteThrough(file, bytes, size, written);
}

int DescriptorNamed(std::string_view) {
    return -1;
}

std::FILE* DuplicateForWriting(int descriptor) {
    const int copy = _dup(descriptor);
    return copy < 0 ? nullptr : StreamOf(copy, "wb");
}

bool WriteRefused(const std::string& name) {
    constexpr int kWrite = 2;
    return _waccess(Wide(name).c_str(), kWrite) != 0 && errno == EACCES;
}

// A new file takes its permissions from its folder's inherited access lists; the replaced
// file's own are not copied.
bool KeepOwnerAndMode(std::FILE*, const std::string&) {
    return true;
}

void DropCache(std::FILE*, std::uint64_t, std::uint64_t) noexcept {}

void StartWriteOut(std::FILE*, std::uint64_t, std::uint64_t) noexcept {}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    errno = ErrnoOf(GetLastError());
    return false;
}

} // namespace quenlo
