#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// A fresh folder for each test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path Path(std::string_view name) const { return FDir / name; }
    // Writes bytes to a file in the folder and returns its path.
    std::string Write(std::string_view name, std::string_view bytes) const;
    // Names of the files in the folder, sorted.
    std::string Listing() const;

    std::filesystem::path FDir;
};

// A folder of its own, and a conversion that reports its error.
class FileTest : public TempDirTest {
protected:
    // Runs a conversion and returns the error's text, or "" when it went through.
    static std::string ConvertError(const std::string& input, const std::string& output);
};

// The reason a message gives for a file that does not exist: the C library's text, or on Windows
// the system's own, in the user's language.
std::string NoSuchFile();

std::string ReadAll(const std::filesystem::path& path);
// Names of the files in a folder, sorted and joined by blanks.
std::string ListingOf(const std::filesystem::path& folder);
void WriteAll(const std::filesystem::path& path, std::string_view bytes);

// Names parameterised tests after their case's Name: letters and digits kept, the rest "_".
struct CaseName {
    template <class Info> std::string operator()(const Info& caseInfo) const {
        std::string name;
        for (char c : std::string_view(caseInfo.param.Name)) {
            name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
        }
        return name;
    }
};
