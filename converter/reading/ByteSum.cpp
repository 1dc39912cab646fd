/*
 * Computes a 64-bit checksum of a byte stream in stripes of 32 bytes. Add feeds full stripes to
 * the four lanes and keeps the rest in FTail for the next call to complete. Digest folds lanes,
 * byte count and tail into a local value, so adding can go on afterwards.
 */
#include "reading/ByteSum.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quenlo {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4F;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63;

std::uint64_t Mix(std::uint64_t lane, std::uint64_t word) {
    return std::rotl(lane + word * kPrime2, 31) * kPrime1;
}

// memcpy reads at any alignment; the word, and so the digest, follows the machine's byte order.
std::uint64_t Word(const unsigned char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

} // namespace

// Four lanes of independent multiplications: the processor keeps them all going at once.
void TByteSum::AddStripe(const unsigned char* stripe) {
    for (std::size_t lane = 0; lane < FLanes.size(); ++lane) {
        FLanes[lane] = Mix(FLanes[lane], Word(stripe + 8 * lane));
    }
}

void TByteSum::Add(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    FBytes += size;
    if (FTailSize > 0) {
        const std::size_t taken = std::min(size, kStripe - FTailSize);
        std::memcpy(FTail.data() + FTailSize, bytes, taken);
        FTailSize += taken;
        bytes += taken;
        size -= taken;
        // With 20 bytes kept and 5 added, the tail holds 25 and must stay: going on would set
        // FTailSize to 0.
        if (FTailSize < kStripe) {
            return;
        }
        AddStripe(FTail.data());
        FTailSize = 0;
    }
    for (; size >= kStripe; bytes += kStripe, size -= kStripe) {
        AddStripe(bytes);
    }
    std::memcpy(FTail.data(), bytes, size);
    FTailSize = size;
}

std::uint64_t TByteSum::Digest() const {
    std::uint64_t digest = std::rotl(FLanes[0], 1) + std::rotl(FLanes[1], 7) +
                           std::rotl(FLanes[2], 12) + std::rotl(FLanes[3], 18);
    for (const std::uint64_t lane : FLanes) {
        digest = (digest ^ Mix(0, lane)) * kPrime1 + kPrime4;
    }
    digest += FBytes;
    std::size_t at = 0;
    // FTail can hold old bytes past FTailSize, so both loops stop there: a tail of 13 gives one
    // word and 5 single bytes.
    for (; at + 8 <= FTailSize; at += 8) {
        digest = std::rotl(digest ^ Mix(0, Word(FTail.data() + at)), 27) * kPrime1 + kPrime4;
    }
    for (; at < FTailSize; ++at) {
        digest = std::rotl(digest ^ (FTail[at] * kPrime3), 11) * kPrime1;
    }
    // Multiplication carries bits only upwards; the shifts bring high ones back down.
    digest ^= digest >> 33;
    digest *= kPrime2;
    digest ^= digest >> 29;
    digest *= kPrime3;
    return digest ^ (digest >> 32);
}

} // namespace quenlo
