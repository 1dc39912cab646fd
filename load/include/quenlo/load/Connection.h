#pragma once

#include <optional>
#include <string>

// How --load reaches the server, as the mysql client's options say it. Empty fields are left to
// the option files and the client library's defaults.
struct TConnection {
    // How the server is reached: Default leaves it to the host ("localhost", or none, means the
    // socket, and the port is then not used).
    enum class TProtocol { Default, Tcp, Socket };

    std::string Host;
    unsigned Port = 0;
    std::string Socket;
    TProtocol Protocol = TProtocol::Default;
    std::string User;
    // Given on the command line; otherwise asked for at the terminal when PromptPassword is set.
    std::optional<std::string> Password;
    bool PromptPassword = false;
    // From MYSQL_PWD: used when neither the command line nor an option file gives one.
    std::string EnvironmentPassword;
    bool ReadOptionFiles = true; // the [client] group of the option files
    std::string DefaultsFile;    // the one option file to read instead, when given
    // TLS: a CA, certificate or key given, or RequireTls, asks for TLS with the server's
    // certificate checked.
    std::string SslCa;
    std::string SslCaPath;
    std::string SslCert;
    std::string SslKey;
    bool RequireTls = false;

    bool WantsTls() const {
        return RequireTls || !SslCa.empty() || !SslCaPath.empty() || !SslCert.empty() ||
               !SslKey.empty();
    }
};
