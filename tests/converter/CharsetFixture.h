#pragma once

#include <string>
#include <string_view>

#include "TestFiles.h"
#include "quenlo/Charset.h"

// What the character set tests share: the samples in tests/data, and the detection of bytes
// written to a file.

// A file of tests/data. The samples charset-cp1251.txt and charset-cp866.txt are one export
// saved by a Windows program (CP1251) and by a DOS one (CP866).
inline std::string DataFile(const char* name) {
    return std::string(QUENLO_TEST_DATA) + "/" + name;
}

class CharsetTest : public TempDirTest {
protected:
    // The detected name, or the error's text.
    std::string Detect(std::string_view bytes) {
        try {
            return quenlo::DetectCharset(Write("in.txt", bytes));
        } catch (const quenlo::EQuenloError& error) {
            return error.what();
        }
    }
};
