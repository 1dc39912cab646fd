#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quenlo/DQuenlo.h"
#include "quenlo/OutputFile.h"

// The records a run skips, copied as they stood in the export, each closed by "*****" so that
// the file can be fixed and converted again. The file is put in place together with the script,
// both or neither, or before a load's commit.
class TRejectsFile {
public:
    void Create(const std::string& fileName) { FFile.Create(fileName); }
    // Copies the record to the file.
    void Add(const quenlo::TRejectedRecord& record);

    quenlo::TOutputFile& File() { return FFile; }
    std::int64_t Count() const { return FCount; }

private:
    quenlo::TOutputFile FFile;
    std::int64_t FCount = 0;
};

// The line with the given 0-based index in a record's bytes, without its line break.
std::string_view RecordLine(std::string_view text, std::int64_t index);
