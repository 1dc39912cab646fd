#pragma once

#include <optional>
#include <string>

// How --load reaches the server, as the mysql client's options say it. Empty fields are left to
// the option files and the client library's defaults.
struct TConnection {
    std::string Host;
    unsigned Port = 0;
    std::string Socket;
    std::string User;
    // Given on the command line; otherwise asked for at the terminal when PromptPassword is set.
    std::optional<std::string> Password;
    bool PromptPassword = false;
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
