#include "platform/Prompt.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>

#include "quenlo/QuenloError.h"
#include "quenlo/load/Secret.h"

using namespace quenlo;

namespace {

// A file descriptor, closed at the end of its scope.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : FFd(fd) {}
    ~TDescriptor() {
        if (FFd >= 0) {
            close(FFd);
        }
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// The terminal's echo turned off for as long as it lives, and put back however the scope ends.
class TNoEcho {
public:
    explicit TNoEcho(int fd) : FFd(fd), FOff(tcgetattr(fd, &FSaved) == 0) {
        if (FOff) {
            termios quiet = FSaved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(fd, TCSANOW, &quiet);
        }
    }
    ~TNoEcho() {
        if (FOff) {
            tcsetattr(FFd, TCSANOW, &FSaved);
        }
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

private:
    int FFd;
    termios FSaved{};
    bool FOff;
};

int OpenTerminal() {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw EQuenloError("Cannot ask for the password: there is no terminal; give it in an "
                           "option file's [client] group");
    }
    return fd;
}

// The two ends of the pipe that wakes the wait: written to by Wake(), watched beside the
// terminal.
struct TWakePipe {
    int Read = -1;
    int Write = -1;
};

TWakePipe OpenWakePipe() {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw EQuenloError(std::string("Cannot ask for the password: ") + std::strerror(errno));
    }
    return {ends[0], ends[1]};
}

} // namespace

struct TPasswordPrompt::TState {
    TDescriptor Tty{OpenTerminal()};
    TWakePipe Ends{OpenWakePipe()};
    TDescriptor WakeRead{Ends.Read};
    TDescriptor WakeWrite{Ends.Write};
};

TPasswordPrompt::TPasswordPrompt() : F(std::make_unique<TState>()) {}

TPasswordPrompt::~TPasswordPrompt() = default;

bool TPasswordPrompt::Ask(const char* prompt, std::string& secret) {
    const int tty = F->Tty.Get();
    bool stopped = false;
    const TNoEcho quiet(tty);
    if (write(tty, prompt, std::strlen(prompt)) < 0) {
        // The answer can still be read.
    }
    // Room reserved, and read a byte at a time, so that no stray copy is left in memory.
    secret.reserve(1023);
    for (;;) {
        pollfd waits[2] = {{tty, POLLIN, 0}, {F->WakeRead.Get(), POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (waits[1].revents != 0) {
            stopped = true;
            break;
        }
        char c = 0;
        const ssize_t got = read(tty, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0 || c == '\n') {
            break;
        }
        AppendSecret(secret, c);
        c = 0;
    }
    if (write(tty, "\n", 1) < 0) {
        // The line is only for the eye.
    }
    return !stopped;
}

void TPasswordPrompt::Wake() noexcept {
    const char wake = 1;
    if (write(F->WakeWrite.Get(), &wake, 1) < 0) {
        // A full pipe has woken the prompt already.
    }
}

void KeepMemoryPrivate() noexcept {
#ifdef __linux__
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

namespace {

void SetPerturb([[maybe_unused]] int byte) {
#ifdef __GLIBC__
    mallopt(M_PERTURB, byte);
#endif
}

} // namespace

TScrubFreedHeap::TScrubFreedHeap() {
    SetPerturb(0x5a);
}

TScrubFreedHeap::~TScrubFreedHeap() {
    SetPerturb(0);
}
