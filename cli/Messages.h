#pragma once

#include <cstdint>
#include <string>

// Exit statuses of quenlo-convert.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSkipped = 3;
// --load lost the connection once its COMMIT was sent: the rows may be in the table or not.
constexpr int kExitCommitUnknown = 4;
// A run ended by a signal exits with this plus the signal's number, as a shell reports it.
constexpr int kExitSignalBase = 128;

// Writes "quenlo-convert: MESSAGE" on standard error.
void Complain(const std::string& message);
// The warning for an export whose column name on line is not UTF-8 when no --charset was given.
std::string NotUtf8Warning(std::int64_t line);
// "1 record", "2 records".
std::string Count(std::int64_t number, const char* one, const char* many);
// status, or kExitFailed with a message when what was printed on standard output could not all
// be written (a full disk, a closed pipe): a report that was lost must not pass for a success.
int FinishStandardOutput(int status);
