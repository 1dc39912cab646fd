// Connects to a server through the Windows build's MariaDB Connector/C, runs one query and prints
// its rows (fields split by tabs), then "TLS" and the cipher, or "no TLS". With --ca (a file) or
// --capath (a folder) the connection must use TLS and the server's certificate and name are
// checked, as the load checks them; --tls asks for a checked TLS connection against the system's CA
// store. A refused connection prints the library's words on standard error and exits with 1. Usage:
// quenlo-connect-probe [--tls] [--ca=FILE] [--capath=FOLDER] HOST PORT USER PASSWORD QUERY

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <mysql.h>

namespace {

// The arguments come in UTF-16 and go to the library in UTF-8, as the program's own do.
std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

int Refuse(MYSQL* mysql, const char* what) {
    std::fprintf(stderr, "%s: error %u: %s\n", what, mysql_errno(mysql), mysql_error(mysql));
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    bool tls = false;
    std::string ca;
    std::string caPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = Utf8(argv[i]);
        if (arg == "--tls") {
            tls = true;
        } else if (arg.rfind("--ca=", 0) == 0) {
            tls = true;
            ca = arg.substr(5);
        } else if (arg.rfind("--capath=", 0) == 0) {
            tls = true;
            caPath = arg.substr(9);
        } else {
            args.push_back(std::move(arg));
        }
    }
    if (args.size() != 5) {
        std::fprintf(
            stderr,
            "usage: quenlo-connect-probe [--tls] [--ca=FILE] [--capath=FOLDER] HOST PORT USER "
            "PASSWORD QUERY\n");
        return 2;
    }
    std::unique_ptr<MYSQL, void (*)(MYSQL*)> mysql(mysql_init(nullptr), mysql_close);
    if (!mysql) {
        std::fprintf(stderr, "mysql_init: out of memory\n");
        return 1;
    }
    if (tls) {
        if (!ca.empty()) {
            mysql_optionsv(mysql.get(), MYSQL_OPT_SSL_CA, ca.c_str());
        }
        if (!caPath.empty()) {
            mysql_optionsv(mysql.get(), MYSQL_OPT_SSL_CAPATH, caPath.c_str());
        }
        const my_bool yes = 1;
        mysql_optionsv(mysql.get(), MYSQL_OPT_SSL_ENFORCE, &yes);
        mysql_optionsv(mysql.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
    }
    const unsigned port = static_cast<unsigned>(std::stoul(args[1]));
    if (mysql_real_connect(mysql.get(), args[0].c_str(), args[2].c_str(), args[3].c_str(), nullptr,
                           port, nullptr, 0) == nullptr) {
        return Refuse(mysql.get(), "connect");
    }
    if (mysql_query(mysql.get(), args[4].c_str()) != 0) {
        return Refuse(mysql.get(), "query");
    }
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(mysql.get()),
                                                            mysql_free_result);
    if (result) {
        const unsigned fields = mysql_num_fields(result.get());
        while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
            for (unsigned i = 0; i < fields; ++i) {
                std::printf("%s%s", i > 0 ? "\t" : "", row[i] != nullptr ? row[i] : "NULL");
            }
            std::printf("\n");
        }
    } else if (mysql_field_count(mysql.get()) != 0) {
        return Refuse(mysql.get(), "result");
    }
    // Schannel under wine may name no cipher: "TLS" alone still says the connection has it.
    const char* cipher = mysql_get_ssl_cipher(mysql.get());
    std::printf("%s%s\n", cipher != nullptr ? "TLS " : "no TLS", cipher != nullptr ? cipher : "");
    return 0;
}
