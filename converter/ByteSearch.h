#pragma once

#include <cstddef>
#include <cstdint>

// Byte scans on the converter's per-line path. On x86-64 they look at 16 bytes a step (SSE2), or
// 32 where the processor has AVX2; elsewhere they are plain loops with the same results.

// The first byte in [from, end) equal to a or b, or end.
const char* FindEither(const char* from, const char* end, char a, char b);

// Line breaks in [from, end), which holds no NUL: CR LF, a lone CR and a lone LF count one each.
// A CR as the very last byte is not counted: whether it pairs with an LF is for the next block
// to say.
std::int64_t CountLineBreaks(const char* from, const char* end);
