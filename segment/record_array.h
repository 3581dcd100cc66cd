// Record storage for the flow graph: growable arrays of plain records, addressed
// by index, so that a record may move when its array grows. The arrays neither
// construct nor destroy their records.
//
// A destroyed array's memory is kept for the next array of the same kind and
// thread (the next graph: the next mask, the next problem), so that a graph
// built after another reuses its memory instead of having fresh pages mapped.
// Each kind keeps one buffer, the largest given back; it is freed when the
// thread ends.
//
// Buffers of 256 KiB or more come straight from the operating system and go
// back to it whole, so that they leave no holes in the heap (and do not make
// the allocator serve later large requests from the heap either).
//
// When memory cannot be obtained, the array calls its error callback (if it has
// one) with "Not enough memory!" and ends the process with exit status 1.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

using PoolErrorCallback = void (*)(const char* message);

namespace record_array_detail {

[[noreturn]] inline void OutOfMemory(PoolErrorCallback errorCallback) {
    if (errorCallback) {
        errorCallback("Not enough memory!");
    }
    std::exit(1);
}

constexpr std::size_t kMappedBytes = std::size_t{256} << 10;

// The bytes a buffer for at least bytes really has: whole pages when mapped,
// else a multiple of 64; 0 when that does not fit a size_t.
inline std::size_t BufferBytes(std::size_t bytes) {
    if (bytes >= kMappedBytes) return platform::MappedSize(bytes);
    return bytes > static_cast<std::size_t>(-1) - 63 ? 0 : (bytes + 63) / 64 * 64;
}

// 64-byte aligned (pages are), so that no record of a power-of-two size up to
// 64 bytes spans two cache lines; bytes from BufferBytes. Null without memory.
inline void* ObtainBuffer(std::size_t bytes) {
    return bytes >= kMappedBytes ? platform::MapMemory(bytes) : std::aligned_alloc(64, bytes);
}

inline void ReleaseBuffer(void* buffer, std::size_t bytes) {
    if (bytes >= kMappedBytes) {
        platform::UnmapMemory(buffer, bytes);
    } else {
        std::free(buffer);
    }
}

// The one buffer a kind keeps between arrays.
struct KeptBuffer {
    KeptBuffer() = default;
    KeptBuffer(const KeptBuffer&) = delete;
    KeptBuffer& operator=(const KeptBuffer&) = delete;
    ~KeptBuffer() { Release(); }
    void Release() {
        if (data) ReleaseBuffer(data, bytes);
        data = nullptr;
        bytes = 0;
    }
    void* data = nullptr;
    std::size_t bytes = 0;
};

}  // namespace record_array_detail

// Kind tells apart arrays of the same record type that are kept separately.
template <typename T, int Kind = 0>
class RecordArray {
  public:
    explicit RecordArray(PoolErrorCallback errorCallback) : errorCallback(errorCallback) {}
    ~RecordArray() { GiveBack(); }
    RecordArray(const RecordArray&) = delete;
    RecordArray& operator=(const RecordArray&) = delete;

    T* Data() { return records; }
    const T* Data() const { return records; }
    std::size_t Size() const { return size; }
    T& operator[](std::size_t i) { return records[i]; }
    const T& operator[](std::size_t i) const { return records[i]; }

    // Room for at least count records without another move.
    void Reserve(std::size_t count) {
        if (count <= capacity) return;
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            record_array_detail::OutOfMemory(errorCallback);
        }
        record_array_detail::KeptBuffer& kept = Kept();
        if (!records && kept.data) {
            if (kept.bytes >= count * sizeof(T)) {
                records = static_cast<T*>(kept.data);
                bufferBytes = kept.bytes;
                capacity = bufferBytes / sizeof(T);
                kept.data = nullptr;
                kept.bytes = 0;
                return;
            }
            // Too small to use: not held beside the larger one that follows.
            kept.Release();
        }
        const std::size_t bytes = record_array_detail::BufferBytes(count * sizeof(T));
        if (bytes == 0) record_array_detail::OutOfMemory(errorCallback);
        T* grown = static_cast<T*>(record_array_detail::ObtainBuffer(bytes));
        if (!grown) record_array_detail::OutOfMemory(errorCallback);
        if (records) {
            std::memcpy(grown, records, size * sizeof(T));
            record_array_detail::ReleaseBuffer(records, bufferBytes);
        }
        records = grown;
        bufferBytes = bytes;
        capacity = bytes / sizeof(T);
    }

    // n more records at the end, uninitialised; returns the first.
    T* Append(std::size_t n) {
        if (size + n > capacity) {
            const std::size_t doubled = capacity < 512 ? 1024 : 2 * capacity;
            Reserve(size + n > doubled ? size + n : doubled);
        }
        T* first = records + size;
        size += n;
        return first;
    }

    // Size count, the records beyond the old size uninitialised.
    void Resize(std::size_t count) {
        Reserve(count);
        size = count;
    }

    void Clear() { size = 0; }

  private:
    static record_array_detail::KeptBuffer& Kept() {
        thread_local record_array_detail::KeptBuffer kept;
        return kept;
    }

    void GiveBack() {
        if (!records) return;
        record_array_detail::KeptBuffer& kept = Kept();
        if (bufferBytes > kept.bytes) {
            kept.Release();
            kept.data = records;
            kept.bytes = bufferBytes;
        } else {
            record_array_detail::ReleaseBuffer(records, bufferBytes);
        }
        records = nullptr;
    }

    T* records = nullptr;
    std::size_t bufferBytes = 0;  // of records' buffer
    std::size_t size = 0;
    std::size_t capacity = 0;
    PoolErrorCallback errorCallback;
};
