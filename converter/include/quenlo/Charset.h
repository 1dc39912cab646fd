#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quenlo/QuenloError.h" // EUnknownCharset and EDetectionStopped, which it raises

namespace quenlo {

// Character sets for "SET NAMES". The script's bytes are never converted; the line only tells the
// server how to read them.

// nullptr when the server can read the script in this character set, else why not. Refused are
// the sets in which a backslash or apostrophe byte can be the second byte of a character (the
// server would read the escaping wrongly) and those a client may not use at all.
const char* RefuseCharset(std::string_view name);

// Whether the name, in any letter case, is a character set that the script may name: one that
// both MariaDB 10.11 and MySQL 8.0/8.4 have, less those RefuseCharset refuses.
bool IsAcceptedCharset(std::string_view name);
// The accepted names, in lower case and sorted.
std::span<const std::string_view> AcceptedCharsets();
// Whether the name, in any letter case, is a character set of MariaDB 10.11 or of MySQL 8.0/8.4,
// aliases included: "_" and such a name is read as an introducer, not as a name.
bool IsServerCharset(std::string_view name);

// Asked between blocks of about a MiB: true stops the detection with EDetectionStopped.
using TStopAsked = std::function<bool()>;

// The MySQL name of the file's character set, read up to a NUL byte, where the text ends: "" for
// plain ASCII (no line needed), "utf8mb4" (also for a byte order mark before ASCII), "cp1251",
// "cp866", "koi8r" or "koi8u" (Ukrainian letters in KOI8). Valid UTF-8 is read whole; a text that
// is not is read in each single-byte set whole up to 16 MiB, in parts spread over it beyond.
// Raises EQuenloError naming the file, and the line where it helps, as EUnknownCharset when the
// bytes cannot tell for sure: too few letters, two readings close, encodings mixed, letters that
// read as no Cyrillic words (Greek, Hebrew), valid UTF-8 whose few non-ASCII bytes read as
// Cyrillic words in a single-byte set, or a text that reads best as ISO-8859-5, which the
// servers lack.
std::string DetectCharset(const std::string& fileName, const TStopAsked& stop = {});

} // namespace quenlo
