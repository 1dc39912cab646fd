#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quenlo {

// A fast checksum of a stream of bytes, the same however the stream is cut into pieces: it tells
// whether two readings of a file saw the same bytes. Not proof against a change made on purpose
// to keep it, which a file's owner can make in other ways anyway.
class TByteSum {
public:
    void Add(const char* data, std::size_t size);
    // Of the bytes added so far, their number included.
    std::uint64_t Digest() const;
    std::uint64_t Bytes() const { return FBytes; }

private:
    static constexpr std::size_t kStripe = 32;
    void AddStripe(const unsigned char* stripe);

    std::array<std::uint64_t, 4> FLanes = {0x60EA27EEADC0B5D6, 0xC2B2AE3D27D4EB4F, 0,
                                           0x61C8864E7A143579};
    std::array<unsigned char, kStripe> FTail{}; // the bytes of a stripe not yet full
    std::size_t FTailSize = 0;
    std::uint64_t FBytes = 0;
};

// The bytes of a reading so far, and their checksum.
struct TReadSum {
    std::uint64_t Bytes = 0;
    std::uint64_t Digest = 0;
    bool operator==(const TReadSum&) const = default;
};

} // namespace quenlo
