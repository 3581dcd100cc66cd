// The active nodes of a flow graph's search, first in first out, in a ring
// whose size is a power of two: nodes taken from its front, nodes made active
// appended at its back. One ring stands for the two queues of the search (the
// one being worked off and the one being filled behind it): nodes are taken
// in the order they were made active either way. Memory as in RecordArray.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment/record_array.h"

class NodeRing {
  public:
    explicit NodeRing(PoolErrorCallback errorCallback) : ring(errorCallback) {}

    void Clear() { front = count = 0; }
    bool Empty() const { return count == 0; }

    void PushBack(uint32_t node) {
        if (count == ring.Size()) Grow();
        ring[(front + count) & (ring.Size() - 1)] = node;
        ++count;
    }

    uint32_t PopFront() {
        const uint32_t node = ring[front];
        front = (front + 1) & (ring.Size() - 1);
        --count;
        return node;
    }

  private:
    // Called with the ring full; the part of it that wrapped round moves behind
    // the rest, so that it reads on from front in the larger ring.
    void Grow() {
        const std::size_t size = ring.Size();
        ring.Resize(size == 0 ? 1024 : 2 * size);
        uint32_t* r = ring.Data();
        for (std::size_t k = 0; k < front; ++k) r[size + k] = r[k];
    }

    RecordArray<uint32_t, 0> ring;
    std::size_t front = 0;
    std::size_t count = 0;
};
