#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

namespace {

std::size_t PageSize() {
    static const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return pageSize;
}

}  // namespace

std::size_t MappedSize(std::size_t bytes) {
    const std::size_t page = PageSize();
    if (bytes > static_cast<std::size_t>(-1) - page) return 0;
    return (bytes + page - 1) / page * page;
}

void* MapMemory(std::size_t bytes) {
    const std::size_t size = MappedSize(bytes);
    if (size == 0) return nullptr;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* MapLargeMemory(std::size_t bytes) {
    void* block = MapMemory(bytes);
    if (block) madvise(block, MappedSize(bytes), MADV_HUGEPAGE);  // advice only
    return block;
}

void UnmapMemory(void* block, std::size_t bytes) {
    if (block) munmap(block, MappedSize(bytes));
}

void DropPages(void* block, std::size_t bytes) {
    const std::size_t page = PageSize();
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t end = (begin + bytes) / page * page;
    // Advice the system always takes for private memory.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void ReturnFreedHeap() { malloc_trim(0); }

void KeepFreedMemory() {
    // Blocks up to the largest mapping threshold the allocator takes come
    // from the heap, and its top is never trimmed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void ReturnLargeBlocks() {
    // A threshold set by hand is no longer raised by the allocator as mapped
    // blocks are freed.
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    // Smaller blocks freed at the heap's top are kept for the next ones (a
    // filter's planes, say, made and dropped piece after piece).
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace platform
