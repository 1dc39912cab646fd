/*
 * Gives the converter's tests a private folder on disk, byte-exact file access and the error text
 * to compare against. SetUp creates the folder and must run before the other fixture methods,
 * which all work through FDir; TearDown deletes it. ConvertError uses no fixture state, so its
 * caller passes complete paths, such as those Write returns.
 */
#include "TestFiles.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "quenlo/DQuenlo.h"

using namespace quenlo;

std::string NoSuchFile() {
#ifdef _WIN32
    wchar_t text[512] = {};
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, ERROR_FILE_NOT_FOUND, 0, text, 512, nullptr);
    std::wstring wide(text, size);
    // The system ends its text with a line break, which would spoil a comparison.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
        wide.pop_back();
    }
    // The first call only measures. The explicit length keeps a terminator out of the count, so
    // the string has exactly the bytes the second call fills.
    std::string reason(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                                                    static_cast<int>(wide.size()),
                                                                    nullptr, 0, nullptr, nullptr)),
                       '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), reason.data(),
                        static_cast<int>(reason.size()), nullptr, nullptr);
    return reason;
#else
    return std::strerror(ENOENT);
#endif
}

void TempDirTest::SetUp() {
    std::random_device random;
    // Two random draws keep test processes running in parallel out of each other's folders.
    FDir = std::filesystem::temp_directory_path() /
           ("quenlo-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(FDir);
}

void TempDirTest::TearDown() {
    std::error_code ignored;
    // A test may have taken away rights on the folder; without them its entries could not be
    // removed. The error code overloads keep cleanup from throwing.
    std::filesystem::permissions(FDir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(FDir, ignored);
}

std::string TempDirTest::Write(std::string_view name, std::string_view bytes) const {
    WriteAll(Path(name), bytes);
    return Path(name).string();
}

std::string TempDirTest::Listing() const {
    return ListingOf(FDir);
}

std::string ListingOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const auto& name : names) {
        // The blank goes before each name but the first: "a", then "a b".
        listing += (listing.empty() ? "" : " ") + name;
    }
    return listing;
}

std::string ReadAll(const std::filesystem::path& path) {
    // Binary mode keeps CR LF intact on Windows. A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string FileTest::ConvertError(const std::string& input, const std::string& output) {
    TDQuenlo converter;
    converter.RUSMARCFileName = input;
    converter.MySQLFileName = output;
    converter.TableName = "t";
    try {
        converter.Convert();
    } catch (const EQuenloError& error) {
        return error.what();
    }
    return "";
}
