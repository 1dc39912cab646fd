#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace quenlo {

// Bytes written through a pointer, for the script on its way to the file. Unlike std::string,
// making room does not fill the new bytes, and there are always kSlack spare bytes past the room
// asked for, so that a vector store may run over the end of what it writes.
class TByteBuffer {
public:
    static constexpr std::size_t kSlack = 64;

    const char* data() const { return FData.get(); }
    std::size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    std::size_t capacity() const { return FCapacity; }
    void clear() { FSize = 0; }
    // Cuts the bytes back to the first size; never grows.
    void shrink(std::size_t size) {
        if (size < FSize) {
            FSize = size;
        }
    }
    // Makes room for exactly capacity bytes, so that buffers handed around and reserved after
    // one another do not keep doubling.
    void reserve(std::size_t capacity) {
        if (capacity > FCapacity) {
            Reallocate(capacity);
        }
    }
    void swap(TByteBuffer& other) noexcept {
        FData.swap(other.FData);
        std::swap(FSize, other.FSize);
        std::swap(FCapacity, other.FCapacity);
    }
    // Frees the memory.
    void release() { *this = TByteBuffer(); }

    // Where the next bytes go, with room for at least more of them; Commit() says how far they
    // went.
    char* Room(std::size_t more) {
        if (FCapacity - FSize < more + kSlack) {
            Grow(FSize + more + kSlack);
        }
        return FData.get() + FSize;
    }
    void Commit(const char* end) { FSize = static_cast<std::size_t>(end - FData.get()); }

    void Append(std::string_view bytes) {
        std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
        FSize += bytes.size();
    }
    TByteBuffer& operator+=(std::string_view bytes) {
        Append(bytes);
        return *this;
    }

private:
    void Grow(std::size_t capacity) { Reallocate(std::max(capacity, 2 * FCapacity)); }
    void Reallocate(std::size_t capacity) {
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        if (FSize > 0) {
            std::memcpy(data.get(), FData.get(), FSize);
        }
        FData = std::move(data);
        FCapacity = capacity;
    }

    std::unique_ptr<char[]> FData;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
};

} // namespace quenlo
