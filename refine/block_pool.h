// Record storage for the flow graph: records come from blocks of a fixed number
// of records, never one allocation per record, and never move, so a record's
// address stays valid until its pool is destroyed. Records are raw storage for
// plain structs; the pools neither construct nor destroy them.
//
// When a new block cannot be obtained, the pool calls its error callback (if it
// has one) with "Not enough memory!" and ends the process with exit status 1.
#pragma once

#include <cstddef>
#include <cstdlib>

using PoolErrorCallback = void (*)(const char* message);

namespace block_pool_detail {

// Never returns null.
inline void* AllocateBlock(std::size_t headerBytes, std::size_t recordBytes, std::size_t blockSize,
                           PoolErrorCallback errorCallback) {
    void* block = nullptr;
    if (blockSize <= (static_cast<std::size_t>(-1) - headerBytes - 64) / recordBytes) {
        block = std::aligned_alloc(64, (headerBytes + recordBytes * blockSize + 63) / 64 * 64);
    }
    if (!block) {
        if (errorCallback) {
            errorCallback("Not enough memory!");
        }
        std::exit(1);
    }
    return block;
}

}  // namespace block_pool_detail

// Append-only pool. Take hands out records in address order; a request for n
// consecutive records never spans two blocks. The scan visits every record
// handed out so far, block by block, in the order they were handed out.
template <typename T>
class BlockPool {
  public:
    BlockPool(std::size_t blockSize, PoolErrorCallback errorCallback)
        : blockSize(blockSize), errorCallback(errorCallback) {}

    ~BlockPool() {
        while (firstBlock) {
            Block* next = firstBlock->next;
            std::free(firstBlock);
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
        Block* block = static_cast<Block*>(
            block_pool_detail::AllocateBlock(sizeof(Block), sizeof(T), blockSize, errorCallback));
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
        : blockSize(blockSize), errorCallback(errorCallback) {}

    ~RecyclingPool() {
        while (firstBlock) {
            Block* next = firstBlock->next;
            std::free(firstBlock);
            firstBlock = next;
        }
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
        Block* block = static_cast<Block*>(block_pool_detail::AllocateBlock(
            sizeof(Block), sizeof(Item), blockSize, errorCallback));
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
    Block* firstBlock = nullptr;
    Item* firstFree = nullptr;
    PoolErrorCallback errorCallback;
};
