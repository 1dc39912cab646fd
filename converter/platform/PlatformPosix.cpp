#include "platform/Platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace quenlo {

std::filesystem::path PathOf(const std::string& name) {
    return name;
}

std::string NameOf(const std::filesystem::path& path) {
    return path.string();
}

unsigned UsableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&cores)));
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

std::string SystemText(int error) {
    return std::strerror(error);
}

namespace {

// Closes a descriptor that cannot be used, keeping errno, which tells why.
std::FILE* Abandon(int descriptor) {
    const int error = errno;
    close(descriptor);
    errno = error;
    return nullptr;
}

// A stream over descriptor, which it then owns.
std::FILE* StreamOf(int descriptor, const char* mode) {
    std::FILE* file = fdopen(descriptor, mode);
    return file != nullptr ? file : Abandon(descriptor);
}

} // namespace

std::FILE* OpenForReading(const std::string& name) {
    // A named pipe that no writer has opened yet would hold open() until one comes, where no stop
    // can reach it. Opened without waiting, its reads wait in poll() instead, like any pipe's.
    const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return Abandon(descriptor);
    }
    return StreamOf(descriptor, "rb");
}

std::FILE* OpenForWriting(const std::string& name, bool exclusive) {
    return std::fopen(name.c_str(), exclusive ? "wbx" : "wb");
}

std::FILE* OpenSpool(const std::string& folder) {
    std::string name = folder + "/quenlo-spool.XXXXXX";
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    unlink(name.c_str()); // the spool goes away with its descriptor, however the run ends
    return StreamOf(descriptor, "w+b");
}

std::string SpoolFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

namespace {

void Fill(const struct stat& status, TFileStamp& stamp) {
    stamp.Regular = S_ISREG(status.st_mode);
    stamp.Size = static_cast<std::uint64_t>(status.st_size);
    stamp.Modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    stamp.Device = status.st_dev;
    stamp.Identity = status.st_ino;
}

} // namespace

bool StampOf(int descriptor, TFileStamp& stamp) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return false;
    }
    Fill(status, stamp);
    return true;
}

bool StampOf(const std::string& name, TFileStamp& stamp) {
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) {
        return false;
    }
    Fill(status, stamp);
    return true;
}

bool IsSeekable(int descriptor) {
    return lseek(descriptor, 0, SEEK_CUR) >= 0;
}

std::int64_t ReadSome(int descriptor, char* to, std::size_t size) {
    ssize_t got = 0;
    do {
        got = read(descriptor, to, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

// A pipe that wakes the reader waiting in poll().
struct TReadWaker::TState {
    int Descriptor = -1;
    int Ends[2] = {-1, -1};
};

TReadWaker::TReadWaker(int descriptor) : FState(std::make_unique<TState>()) {
    FState->Descriptor = descriptor;
    if (pipe2(FState->Ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot make a pipe");
    }
}

TReadWaker::~TReadWaker() {
    close(FState->Ends[0]);
    close(FState->Ends[1]);
}

void TReadWaker::Wake() noexcept {
    const char byte = 1;
    // A full pipe is awake already.
    [[maybe_unused]] ssize_t written = write(FState->Ends[1], &byte, 1);
}

std::int64_t TReadWaker::Read(char* to, std::size_t size) {
    pollfd waits[2] = {{FState->Descriptor, POLLIN, 0}, {FState->Ends[0], POLLIN, 0}};
    while (poll(waits, 2, -1) < 0) {
        if (errno != EINTR) {
            break; // the read() tells what went wrong
        }
    }
    if (waits[1].revents != 0) {
        errno = ECANCELED;
        return -1;
    }
    return ReadSome(FState->Descriptor, to, size);
}

// A pipe that wakes the writer waiting in poll().
struct TWriteWaker::TState {
    int Ends[2] = {-1, -1};

    // Waits until descriptor takes bytes (or has an error, which the write tells), or for up to
    // milliseconds when descriptor is -1; false with errno ECANCELED once woken.
    bool Wait(int descriptor, int milliseconds) const {
        pollfd waits[2] = {{Ends[0], POLLIN, 0}, {descriptor, POLLOUT, 0}};
        while (poll(waits, descriptor < 0 ? 1 : 2, milliseconds) < 0) {
            if (errno != EINTR) {
                return true; // what comes next tells what went wrong
            }
        }
        if (waits[0].revents != 0) {
            errno = ECANCELED;
            return false;
        }
        return true;
    }
};

TWriteWaker::TWriteWaker() : FState(std::make_unique<TState>()) {
    if (pipe2(FState->Ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot make a pipe");
    }
}

TWriteWaker::~TWriteWaker() {
    close(FState->Ends[0]);
    close(FState->Ends[1]);
}

void TWriteWaker::Wake() noexcept {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(FState->Ends[1], &byte, 1);
}

std::FILE* TWriteWaker::Open(const std::string& name) {
    // Opened without waiting, a named pipe without a reader fails with ENXIO instead of holding
    // open() until one comes; it is tried again every few tens of milliseconds. The descriptor
    // stays non-blocking, its own: Write() waits in poll().
    constexpr int kLookEvery = 50; // milliseconds
    for (;;) {
        const int descriptor =
            open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            return StreamOf(descriptor, "wb");
        }
        const int error = errno;
        struct stat status {};
        if (error != ENXIO || stat(name.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
            errno = error;
            return nullptr;
        }
        if (!FState->Wait(-1, kLookEvery)) {
            return nullptr;
        }
    }
}

bool TWriteWaker::Write(std::FILE* file, const char* bytes, std::size_t size,
                        std::uint64_t& written) {
    written = 0;
    const int descriptor = fileno(file);
    if (descriptor < 0) {
        // A stream in memory (open_memstream, say) has no descriptor to wait on and never waits.
        return WriteThrough(file, bytes, size, written);
    }
    // A blocking pipe or socket that poll() finds with room takes PIPE_BUF bytes without
    // waiting, but may hold a larger write until its reader has taken most of it; an empty pipe
    // takes as much as it holds.
    std::size_t step = size;
    int capacity = 0;
    struct stat status {};
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 && fstat(descriptor, &status) == 0 &&
        (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
        step = PIPE_BUF;
        capacity = S_ISFIFO(status.st_mode) ? fcntl(descriptor, F_GETPIPE_SZ) : 0;
    }
    while (written < size) {
        if (!FState->Wait(descriptor, -1)) {
            return false;
        }
        int unread = -1;
        const std::size_t room =
            capacity > PIPE_BUF && ioctl(descriptor, FIONREAD, &unread) == 0 && unread == 0
                ? static_cast<std::size_t>(capacity)
                : step;
        const std::size_t left = size - static_cast<std::size_t>(written);
        const ssize_t done = write(descriptor, bytes + written, std::min(left, room));
        if (done < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        written += static_cast<std::uint64_t>(std::max<ssize_t>(done, 0));
    }
    return true;
}

int DescriptorNamed(std::string_view name) {
    if (name == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (name == "/dev/stderr") {
        return STDERR_FILENO;
    }
    for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (name.starts_with(folder) && name.size() > folder.size() &&
            name.size() - folder.size() <= 9) {
            int number = 0;
            for (char c : name.substr(folder.size())) {
                if (c < '0' || c > '9') {
                    return -1;
                }
                number = number * 10 + (c - '0');
            }
            return number;
        }
    }
    return -1;
}

std::FILE* DuplicateForWriting(int descriptor) {
    errno = 0;
    const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return nullptr;
    }
    if ((fcntl(copy, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return Abandon(copy);
    }
    return StreamOf(copy, "wb");
}

bool WriteRefused(const std::string& name) {
    return access(name.c_str(), W_OK) != 0 && errno == EACCES;
}

bool KeepOwnerAndMode(std::FILE* file, const std::string& replaced) {
    struct stat old {};
    if (stat(replaced.c_str(), &old) != 0) {
        return false;
    }
    // The group alone where only that is allowed; then the permission bits, which a change of
    // owner clears in part.
    const int descriptor = fileno(file);
    if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] int ignored = fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
    }
    return fchmod(descriptor, old.st_mode & 07777) == 0;
}

void DropCache(std::FILE* file, std::uint64_t offset, std::uint64_t size) noexcept {
    posix_fadvise(fileno(file), static_cast<off_t>(offset), static_cast<off_t>(size),
                  POSIX_FADV_DONTNEED);
}

void StartWriteOut(std::FILE* file, std::uint64_t offset, std::uint64_t size) noexcept {
    sync_file_range(fileno(file), static_cast<off_t>(offset), static_cast<off_t>(size),
                    SYNC_FILE_RANGE_WRITE);
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error) {
        errno = error.value();
    }
    return !error;
}

} // namespace quenlo
