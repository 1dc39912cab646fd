#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quenlo/DQuenlo.h"
#include "quenlo/OutputFile.h"

// The records --skip-invalid leaves out, copied as they stood in the export, each closed by
// "*****" so that the file can be fixed and converted again. The file is put in place together
// with the script, both or neither.
class TRejectsFile {
public:
    void Create(const std::string& fileName) { FFile.Create(fileName); }
    // Copies the record to the file and tells the user which line was refused.
    void Add(const quenlo::TRejectedRecord& record);
    // Copies a record the server refused to the file and tells the user message.
    void Add(const quenlo::TRejectedRecord& record, const std::string& message);

    quenlo::TOutputFile& File() { return FFile; }
    std::int64_t Count() const { return FCount; }

private:
    void Copy(std::string_view text);

    quenlo::TOutputFile FFile;
    std::int64_t FCount = 0;
};
