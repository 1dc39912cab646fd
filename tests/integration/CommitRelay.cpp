// A relay between one client and a server, over unix sockets, that loses the answer to COMMIT:
// it forwards everything until the client sends the query "COMMIT", forwards that, waits for the
// server's answer so that the commit is done, and then closes both connections without passing
// the answer on. The client is left not knowing whether its transaction was committed.
//
//   quenlo-commit-relay LISTEN_SOCKET SERVER_SOCKET
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "quenlo-commit-relay: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

class TSocket {
public:
    explicit TSocket(int fd) : FFd(fd) {
        if (fd < 0) {
            Die("socket");
        }
    }
    ~TSocket() { close(FFd); }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

sockaddr_un Address(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        Die(path);
    }
    std::strcpy(address.sun_path, path);
    return address;
}

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            Die("write");
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// A complete packet at the start of bytes: its length with the header, or 0.
std::size_t PacketLength(std::string_view bytes) {
    if (bytes.size() < 4) {
        return 0;
    }
    auto byte = [&bytes](std::size_t i) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i]));
    };
    const std::size_t payload = byte(0) | byte(1) << 8 | byte(2) << 16;
    return bytes.size() >= 4 + payload ? 4 + payload : 0;
}

bool IsCommit(std::string_view packet) {
    std::string_view query = packet.substr(4);
    if (query.empty() || query[0] != 3) {
        return false;
    }
    query.remove_prefix(1);
    return query.size() == 6 && strncasecmp(query.data(), "COMMIT", 6) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quenlo-commit-relay LISTEN_SOCKET SERVER_SOCKET\n");
        return 2;
    }
    const TSocket listener(socket(AF_UNIX, SOCK_STREAM, 0));
    const sockaddr_un listenAddress = Address(argv[1]);
    if (bind(listener.Fd(), reinterpret_cast<const sockaddr*>(&listenAddress),
             sizeof listenAddress) != 0 ||
        listen(listener.Fd(), 1) != 0) {
        Die(argv[1]);
    }
    const TSocket client(accept(listener.Fd(), nullptr, nullptr));
    const TSocket server(socket(AF_UNIX, SOCK_STREAM, 0));
    const sockaddr_un serverAddress = Address(argv[2]);
    if (connect(server.Fd(), reinterpret_cast<const sockaddr*>(&serverAddress),
                sizeof serverAddress) != 0) {
        Die(argv[2]);
    }
    std::string fromClient;
    char buffer[65536];
    for (;;) {
        pollfd fds[2] = {{client.Fd(), POLLIN, 0}, {server.Fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            Die("poll");
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t got = read(client.Fd(), buffer, sizeof buffer);
            if (got <= 0) {
                return 0;
            }
            fromClient.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t length; (length = PacketLength(fromClient)) != 0;) {
                WriteAll(server.Fd(), fromClient.data(), length);
                if (IsCommit(std::string_view(fromClient).substr(0, length))) {
                    // The client sends nothing before the answer: the server's next packet is
                    // it, read whole so that the commit is done, and dropped.
                    std::string answer;
                    while (PacketLength(answer) == 0) {
                        const ssize_t answered = read(server.Fd(), buffer, sizeof buffer);
                        if (answered <= 0) {
                            return 1;
                        }
                        answer.append(buffer, static_cast<std::size_t>(answered));
                    }
                    return 0;
                }
                fromClient.erase(0, length);
            }
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t got = read(server.Fd(), buffer, sizeof buffer);
            if (got <= 0) {
                return 0;
            }
            WriteAll(client.Fd(), buffer, static_cast<std::size_t>(got));
        }
    }
}
