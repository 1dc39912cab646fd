#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenlo {

// How the converter's functions say no. A failure a user must read is raised as EQuenloError.
// A judgement (may this line, name or character set be used?) returns its refusal, which tests
// false when there is none: the reason's text or nullptr, a message or no value. A call to the
// system returns its type's empty value (nullptr, false, -1) with errno set, as the C library
// does.

// Any failure a user must read: a file that cannot be opened, read or written, a refused name.
class EQuenloError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's text for an errno value; EIO's when error is 0, as the system gave no reason.
std::string SystemReason(int error);
// The full path of fileName for messages, control bytes written as \xNN; fileName itself when
// it has none.
std::string FullPath(const std::string& fileName);
// "WHAT file "FULL PATH". REASON", for a file that cannot be opened, read or written.
std::string FileMessage(std::string_view what, const std::string& fileName,
                        std::string_view reason);

// A field line of the export that is not one column assignment.
class ERefusedLine : public EQuenloError {
public:
    ERefusedLine(const std::string& fileName, std::int64_t line, std::string_view reason,
                 std::string_view text);
    std::int64_t Line;
    std::string Reason;
    // The refused record's number among the export's records with fields, from 1; 0 when not
    // known.
    std::int64_t Record = 0;
};

// A stop answered while a spooled script was being sent to its stream or device, after part of
// it went out: that part is all the reader gets (TOutputFile, OutputFile.h).
class ECutShort : public EQuenloError {
public:
    using EQuenloError::EQuenloError;
};

// The bytes of an export do not tell its character set, or cannot be read twice to tell it
// (DetectCharset, Charset.h).
class EUnknownCharset : public EQuenloError {
public:
    using EQuenloError::EQuenloError;
};

// Detection was stopped by the caller.
class EDetectionStopped : public EQuenloError {
public:
    using EQuenloError::EQuenloError;
};

} // namespace quenlo
