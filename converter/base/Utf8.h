#pragma once

#include <cstddef>
#include <string_view>

namespace quenlo {

// How UTF-8 is read, the one decoder of the converter: the scans that tell an export's character
// set, the check of a column name and the folding of its letters all take a sequence as this
// takes it.

// The UTF-8 sequence at the start of some bytes.
struct TUtf8Sequence {
    enum class TRead : unsigned char {
        Bad,   // no character starts there
        Cut,   // well formed as far as it goes, but the bytes end first
        Whole, // one character of Size bytes
    };
    TRead Read = TRead::Bad;
    unsigned char Size = 0; // its bytes, when it is whole
    char32_t CodePoint = 0; // when it is whole
};

// Reads the sequence at p, which is before end. The lead byte fixes the number of continuation
// bytes and the range of the first of them, which rules out overlong forms, surrogates and code
// points past U+10FFFF.
inline TUtf8Sequence ReadUtf8(const unsigned char* p, const unsigned char* end) {
    const unsigned lead = *p;
    TUtf8Sequence sequence;
    if (lead < 0x80) {
        sequence.Read = TUtf8Sequence::TRead::Whole;
        sequence.Size = 1;
        sequence.CodePoint = lead;
        return sequence;
    }
    std::ptrdiff_t more = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    char32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        codePoint = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
        codePoint = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
        codePoint = lead & 0x07U;
    } else {
        return sequence;
    }
    const std::ptrdiff_t have = end - p - 1 < more ? end - p - 1 : more;
    if (have > 0 && (p[1] < low || p[1] > high)) {
        return sequence;
    }
    for (std::ptrdiff_t i = 1; i <= have; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return sequence;
        }
        codePoint = (codePoint << 6) | (p[i] & 0x3FU);
    }
    if (have < more) {
        sequence.Read = TUtf8Sequence::TRead::Cut;
        return sequence;
    }
    sequence.Read = TUtf8Sequence::TRead::Whole;
    sequence.Size = static_cast<unsigned char>(more + 1);
    sequence.CodePoint = codePoint;
    return sequence;
}

// The sequence at text[at], at below the size.
inline TUtf8Sequence ReadUtf8(std::string_view text, std::size_t at) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    return ReadUtf8(begin + at, begin + text.size());
}

// Whether text is UTF-8 throughout, its last sequence whole.
inline bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const TUtf8Sequence sequence = ReadUtf8(text, i);
        if (sequence.Read != TUtf8Sequence::TRead::Whole) {
            return false;
        }
        i += sequence.Size;
    }
    return true;
}

} // namespace quenlo
