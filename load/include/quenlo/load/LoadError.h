#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "quenlo/QuenloError.h"

// A failure the server or its client library gave a number: what a front-end tells apart (a
// wrong password, a server that does not answer, an unknown database...).
class EServerFailure : public quenlo::EQuenloError {
public:
    EServerFailure(const std::string& message, unsigned code) : EQuenloError(message), Code(code) {}
    // The server's error number (below 2000), or the client library's (2000 and on).
    unsigned Code;
};

// A record refused, by the server or the converter, that ended the load: no rejects file was
// given to take it. The message names it: "books.txt, line 12 (record 4): words".
class ERefusedRecord : public quenlo::EQuenloError {
public:
    ERefusedRecord(const std::string& message, std::int64_t line, std::int64_t record,
                   std::string words)
        : EQuenloError(message), Line(line), Record(record), Words(std::move(words)) {}
    std::int64_t Line;
    std::int64_t Record;
    std::string Words;
};
