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
// When memory cannot be obtained, the array calls its error callback (if it has
// one) with "Not enough memory!" and ends the process with exit status 1.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

using PoolErrorCallback = void (*)(const char* message);

namespace record_array_detail {

[[noreturn]] inline void OutOfMemory(PoolErrorCallback errorCallback) {
    if (errorCallback) {
        errorCallback("Not enough memory!");
    }
    std::exit(1);
}

// The one buffer a kind keeps between arrays.
struct KeptBuffer {
    KeptBuffer() = default;
    KeptBuffer(const KeptBuffer&) = delete;
    KeptBuffer& operator=(const KeptBuffer&) = delete;
    ~KeptBuffer() { std::free(data); }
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
                capacity = kept.bytes / sizeof(T);
                kept.data = nullptr;
                kept.bytes = 0;
                return;
            }
            // Too small to use: not held beside the larger one that follows.
            std::free(kept.data);
            kept.data = nullptr;
            kept.bytes = 0;
        }
        // 64-byte aligned, so that no record of a power-of-two size up to 64
        // bytes spans two cache lines.
        const std::size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
        if (bytes < count * sizeof(T)) record_array_detail::OutOfMemory(errorCallback);
        T* grown = static_cast<T*>(std::aligned_alloc(64, bytes));
        if (!grown) record_array_detail::OutOfMemory(errorCallback);
        if (records) {
            std::memcpy(grown, records, size * sizeof(T));
            std::free(records);
        }
        records = grown;
        count = bytes / sizeof(T);
        capacity = count;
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
        if (capacity * sizeof(T) > kept.bytes) {
            std::free(kept.data);
            kept.data = records;
            kept.bytes = capacity * sizeof(T);
        } else {
            std::free(records);
        }
        records = nullptr;
    }

    T* records = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    PoolErrorCallback errorCallback;
};
