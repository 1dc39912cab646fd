#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quenlo {

// What the file classes need of the operating system, in one unit per platform
// (PlatformPosix.cpp, PlatformWindows.cpp). Names are UTF-8 on every platform; errors are errno
// values.

// The name that stands for standard input (kStandardInputName in quenlo/Files.h), also on
// Windows: not a name a file there can have by accident (a folder "dev" in the drive's root).
inline constexpr char kStandardInput[] = "/dev/stdin";

// The path a UTF-8 name stands for, and back: on Windows the wide name, not the ANSI code page's.
std::filesystem::path PathOf(const std::string& name);
std::string NameOf(const std::filesystem::path& path);

// The system's reason for an errno value, for messages: on Windows the system's own text in the
// user's language, where it has one for the error; the C library's otherwise.
std::string SystemText(int error);

// Opens a file for reading, binary; where the platform has sharing modes, other writers are
// refused while it is open. Null with errno set when it fails.
std::FILE* OpenForReading(const std::string& name);
// Opens a file for writing, binary; with exclusive only a file that does not exist yet is made
// (EEXIST otherwise). Null with errno set when it fails.
std::FILE* OpenForWriting(const std::string& name, bool exclusive);
// Opens a nameless file in folder for writing and reading back, which goes away however the
// run ends. Null with errno set when it fails.
std::FILE* OpenSpool(const std::string& folder);
// The folder for spool files: $TMPDIR or /tmp, the user's temporary folder on Windows.
std::string SpoolFolder();

// What tells whether an open file changed, and which file it is.
struct TFileStamp {
    bool Regular = false;
    std::uint64_t Size = 0;
    std::int64_t Modified = 0; // in the platform's own units
    std::uint64_t Device = 0;
    std::uint64_t Identity = 0;

    bool operator==(const TFileStamp&) const = default;
    bool SameFile(const TFileStamp& other) const {
        return Device == other.Device && Identity == other.Identity;
    }
};
// False when the file cannot be asked.
bool StampOf(int descriptor, TFileStamp& stamp);
bool StampOf(const std::string& name, TFileStamp& stamp);
// Whether the file can be read at an offset of choice, as a pipe cannot.
bool IsSeekable(int descriptor);
// Reads up to size bytes; -1 with errno set when it fails.
std::int64_t ReadSome(int descriptor, char* to, std::size_t size);

// Lets a thread reading from a pipe or a terminal be woken: such a read may wait for its writer
// for ever, and a thread blocked in it cannot be joined.
class TReadWaker {
public:
    explicit TReadWaker(int descriptor);
    ~TReadWaker();
    TReadWaker(const TReadWaker&) = delete;
    TReadWaker& operator=(const TReadWaker&) = delete;

    // On the reading thread: waits until the descriptor has bytes or its end, then reads as
    // ReadSome() does; -1 with errno ECANCELED once woken.
    std::int64_t Read(char* to, std::size_t size);
    // From any thread: a Read() waiting, or the next one, returns at once.
    void Wake() noexcept;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// Lets a thread sending bytes to a pipe or a device be stopped: opening a named pipe waits for
// its reader, and writing to a pipe waits for the reader to take the bytes, either of which may
// be for ever.
// Writes all size bytes through the stream and flushes it, for streams with nothing to wait on.
// False with errno set when it fails; written tells how many bytes went out.
inline bool WriteThrough(std::FILE* file, const char* bytes, std::size_t size,
                         std::uint64_t& written) {
    errno = 0;
    written = std::fwrite(bytes, 1, size, file);
    if (written != size || std::fflush(file) != 0) {
        errno = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

class TWriteWaker {
public:
    TWriteWaker();
    ~TWriteWaker();
    TWriteWaker(const TWriteWaker&) = delete;
    TWriteWaker& operator=(const TWriteWaker&) = delete;

    // Opens an existing file, device or named pipe for writing, binary, waiting for a named
    // pipe's reader. Null with errno set when it fails, ECANCELED once woken.
    std::FILE* Open(const std::string& name);
    // Writes all size bytes to file, past its buffer, which must be empty, waiting for room as
    // long as it takes. False with errno set when it fails, ECANCELED once woken; written then
    // tells how many bytes went out.
    bool Write(std::FILE* file, const char* bytes, std::size_t size, std::uint64_t& written);
    // From any thread: an Open() or Write() waiting, or the next one, returns at once.
    void Wake() noexcept;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// The descriptor that a name such as /dev/stdout or /dev/fd/3 stands for, or -1 (always on
// platforms without such names).
int DescriptorNamed(std::string_view name);
// A stream writing to a copy of descriptor, not inherited by child processes; null with errno
// set, EBADF when the descriptor is open for reading only.
std::FILE* DuplicateForWriting(int descriptor);
// Whether an existing file is one the user may not write (its folder may still let it be
// replaced by renaming).
bool WriteRefused(const std::string& name);
// Gives the new file the replaced one's permission bits, group and, where the process may set
// it, owner; false with errno set when it fails. Failing to keep owner or group is no error.
bool KeepOwnerAndMode(std::FILE* file, const std::string& replaced);
// The processors this process may run on (its affinity, as taskset sets it), at least 1.
unsigned UsableCores();
// Page-cache advice, ignored where the platform has none: the bytes of a file that will not be
// read again, and the start of writing out bytes written.
void DropCache(std::FILE* file, std::uint64_t offset, std::uint64_t size) noexcept;
void StartWriteOut(std::FILE* file, std::uint64_t offset, std::uint64_t size) noexcept;
// Puts from in place of to in one step, replacing it if it exists; false with errno set when it
// fails.
bool MoveIntoPlace(const std::string& from, const std::string& to);

} // namespace quenlo
