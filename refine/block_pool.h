// Record storage for the flow graph: records come from blocks of a fixed number
// of records, never one allocation per record, and never move, so a record's
// address stays valid until its pool is destroyed. Records are raw storage for
// plain structs; the pools neither construct nor destroy them.
//
// A destroyed pool's blocks are kept for the next pool of the same thread that
// needs blocks of the same byte size, so a graph built after another (the next
// pass, the next mask) reuses its memory instead of having fresh pages mapped.
// The memory held is at most what the largest set of pools alive at one time
// needed; it is given back when the thread ends.
//
// When a new block cannot be obtained, the pool calls its error callback (if it
// has one) with "Not enough memory!" and ends the process with exit status 1.
#pragma once

#include <cstddef>
#include <cstdlib>

using PoolErrorCallback = void (*)(const char* message);

namespace block_pool_detail {

// Blocks given back, one list per block size; a kept block's first bytes link
// it to the next one of its list.
class BlockCache {
  public:
    BlockCache() = default;
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;
    ~BlockCache() {
        for (List& list : lists) {
            while (list.first) {
                void* next = *static_cast<void**>(list.first);
                std::free(list.first);
                list.first = next;
            }
        }
    }

    // A kept block of exactly this many bytes, or null.
    void* Take(std::size_t bytes) {
        for (List& list : lists) {
            if (list.bytes == bytes && list.first) {
                void* block = list.first;
                list.first = *static_cast<void**>(block);
                return block;
            }
        }
        return nullptr;
    }

    void Keep(void* block, std::size_t bytes) {
        for (List& list : lists) {
            if (list.bytes == bytes || !list.first) {
                list.bytes = bytes;
                *static_cast<void**>(block) = list.first;
                list.first = block;
                return;
            }
        }
        std::free(block);  // more block sizes in use than lists: not kept
    }

  private:
    struct List {
        std::size_t bytes = 0;
        void* first = nullptr;
    };
    List lists[4];
};

inline BlockCache& Cache() {
    thread_local BlockCache cache;
    return cache;
}

// Bytes of a block of blockSize records after a header; 0 when that does not fit a size_t.
inline std::size_t BlockBytes(std::size_t headerBytes, std::size_t recordBytes,
                              std::size_t blockSize) {
    if (blockSize > (static_cast<std::size_t>(-1) - headerBytes - 64) / recordBytes) return 0;
    return (headerBytes + recordBytes * blockSize + 63) / 64 * 64;
}

[[noreturn]] inline void OutOfMemory(PoolErrorCallback errorCallback) {
    if (errorCallback) {
        errorCallback("Not enough memory!");
    }
    std::exit(1);
}

// Never returns null; 64-byte aligned. bytes 0 stands for a size that does not fit.
inline void* AllocateBlock(std::size_t bytes, PoolErrorCallback errorCallback) {
    if (bytes == 0) OutOfMemory(errorCallback);
    void* block = Cache().Take(bytes);
    if (!block) block = std::aligned_alloc(64, bytes);
    if (!block) OutOfMemory(errorCallback);
    return block;
}

inline void ReleaseBlock(void* block, std::size_t bytes) { Cache().Keep(block, bytes); }

}  // namespace block_pool_detail

// Append-only pool. Take hands out records in address order; a request for n
// consecutive records never spans two blocks. The scan visits every record
// handed out so far, block by block, in the order they were handed out.
template <typename T>
class BlockPool {
  public:
    BlockPool(std::size_t blockSize, PoolErrorCallback errorCallback)
        : blockSize(blockSize),
          blockBytes(block_pool_detail::BlockBytes(sizeof(Block), sizeof(T), blockSize)),
          errorCallback(errorCallback) {}

    ~BlockPool() {
        while (firstBlock) {
            Block* next = firstBlock->next;
            block_pool_detail::ReleaseBlock(firstBlock, blockBytes);
            firstBlock = next;
        }
    }

    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // n consecutive records, n at most blockSize.
    T* Take(std::size_t n) {
        if (!lastBlock || n > static_cast<std::size_t>(lastBlock->end - lastBlock->current)) {
            AddBlock();
        }
        T* record = lastBlock->current;
        lastBlock->current += n;
        return record;
    }

    // First record handed out, or null when there is none.
    T* ScanFirst() {
        scanBlock = firstBlock;
        scanCurrent = scanBlock ? Records(scanBlock) : nullptr;
        return ScanNext();
    }

    // Next record of the scan, or null at its end.
    T* ScanNext() {
        while (scanBlock && scanCurrent == scanBlock->current) {
            scanBlock = scanBlock->next;
            scanCurrent = scanBlock ? Records(scanBlock) : nullptr;
        }
        return scanBlock ? scanCurrent++ : nullptr;
    }

  private:
    // A block is this header followed by blockSize records.
    struct alignas(64) Block {
        T* current;  // next record not yet handed out
        T* end;      // one past the block's last record
        Block* next;
    };

    static T* Records(Block* block) { return reinterpret_cast<T*>(block + 1); }

    void AddBlock() {
        static_assert(sizeof(Block) % alignof(T) == 0, "records must follow the header aligned");
        Block* block =
            static_cast<Block*>(block_pool_detail::AllocateBlock(blockBytes, errorCallback));
        block->current = Records(block);
        block->end = block->current + blockSize;
        block->next = nullptr;
        if (lastBlock) {
            lastBlock->next = block;
        } else {
            firstBlock = block;
        }
        lastBlock = block;
    }

    std::size_t blockSize;
    std::size_t blockBytes;
    Block* firstBlock = nullptr;
    Block* lastBlock = nullptr;
    Block* scanBlock = nullptr;
    T* scanCurrent = nullptr;
    PoolErrorCallback errorCallback;
};

// Pool with a free list: records given back are handed out again before a new
// block is taken. A free record holds the free-list link in its first bytes.
template <typename T>
class RecyclingPool {
  public:
    RecyclingPool(std::size_t blockSize, PoolErrorCallback errorCallback)
        : blockSize(blockSize),
          blockBytes(block_pool_detail::BlockBytes(sizeof(Block), sizeof(Item), blockSize)),
          errorCallback(errorCallback) {}

    ~RecyclingPool() { Clear(); }

    // Gives every block back; the pool is then as new.
    void Clear() {
        while (firstBlock) {
            Block* next = firstBlock->next;
            block_pool_detail::ReleaseBlock(firstBlock, blockBytes);
            firstBlock = next;
        }
        firstFree = nullptr;
    }

    RecyclingPool(const RecyclingPool&) = delete;
    RecyclingPool& operator=(const RecyclingPool&) = delete;

    T* Take() {
        if (!firstFree) {
            AddBlock();
        }
        Item* item = firstFree;
        firstFree = item->nextFree;
        return &item->record;
    }

    void Give(T* record) {
        Item* item = reinterpret_cast<Item*>(record);
        item->nextFree = firstFree;
        firstFree = item;
    }

  private:
    union Item {
        T record;
        Item* nextFree;
    };
    struct Block {
        Block* next;
    };

    void AddBlock() {
        static_assert(sizeof(Block) % alignof(Item) == 0, "records must follow the header aligned");
        Block* block =
            static_cast<Block*>(block_pool_detail::AllocateBlock(blockBytes, errorCallback));
        block->next = firstBlock;
        firstBlock = block;
        Item* items = reinterpret_cast<Item*>(block + 1);
        for (std::size_t k = 0; k + 1 < blockSize; ++k) {
            items[k].nextFree = &items[k + 1];
        }
        items[blockSize - 1].nextFree = nullptr;
        firstFree = items;
    }

    std::size_t blockSize;
    std::size_t blockBytes;
    Block* firstBlock = nullptr;
    Item* firstFree = nullptr;
    PoolErrorCallback errorCallback;
};
