// The program's operator new and delete: blocks of a page or more start on a
// cache line. The dnn module's convolution streams the rows of its scratch
// buffers (taken with new[]) through 64-byte vector loads; from the standard
// allocator such a block is only 16-byte aligned, so depending on the heap's
// history (even on whether the error stream is a file) every load could
// straddle two cache lines, and the same pictures took 0.63 s a picture
// instead of 0.46. Every block is still released with free, however it was
// made, so blocks of the library's own aligned forms mix freely with these.
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kLargeBlock = 4096;

void* Allocate(std::size_t size) {
    void* block = size >= kLargeBlock
                      ? std::aligned_alloc(kCacheLine, (size + kCacheLine - 1) & ~(kCacheLine - 1))
                      : std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* AllocateOrNull(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
