// Two search trees over residual capacities; see flow_graph.h. All zero tests
// are exact: a capacity is a stored float, and the bottleneck subtracted from
// it is either smaller (leaving a positive remainder) or the very same value.
#include "refine/flow_graph.h"

#include <cstdint>

namespace {

// Parent markers that can never be the address of an arc.
FlowArc* const Terminal = reinterpret_cast<FlowArc*>(static_cast<uintptr_t>(1));
FlowArc* const Orphan = reinterpret_cast<FlowArc*>(static_cast<uintptr_t>(2));

const int32_t InfiniteDistance = 1000000000;

inline bool IsTreeArc(const FlowArc* parent) { return parent != Terminal && parent != Orphan; }

}  // namespace

FlowGraph::FlowGraph(ErrorCallback errorCallback)
    : nodePool(kNodeBlockSize, errorCallback),
      arcPool(kArcBlockSize, errorCallback),
      orphanPool(kOrphanBlockSize, errorCallback),
      errorCallback(errorCallback) {}

FlowGraph::~FlowGraph() = default;

// One ring stands for the two queues of the search (the one being worked off
// and the one being filled behind it): nodes are taken in the order they were
// made active either way.
void FlowGraph::GrowActiveRing() {
    std::vector<FlowNode*> larger(activeRing.empty() ? 1024 : 2 * activeRing.size());
    const std::size_t mask = activeRing.size() - 1;
    for (std::size_t k = 0; k < activeCount; ++k) {
        larger[k] = activeRing[(activeFront + k) & mask];
    }
    activeRing.swap(larger);
    activeFront = 0;
}

inline void FlowGraph::MarkActive(FlowNode* node) {
    if (!node->active) {
        if (activeCount == activeRing.size()) {
            GrowActiveRing();
        }
        activeRing[(activeFront + activeCount) & (activeRing.size() - 1)] = node;
        ++activeCount;
        node->active = 1;
    }
}

inline FlowNode* FlowGraph::TakeActive() {
    while (activeCount) {
        FlowNode* node = activeRing[activeFront];
        activeFront = (activeFront + 1) & (activeRing.size() - 1);
        --activeCount;
        node->active = 0;
        if (node->parent) {
            return node;
        }
    }
    return nullptr;
}

void FlowGraph::Restart() {
    flow = 0;
    for (FlowNode* node = nodePool.ScanFirst(); node; node = nodePool.ScanNext()) {
        node->terminalCapacity = 0;
    }
    refillNext = arcPool.ScanFirst();
}

void FlowGraph::PrepareSearch() {
    activeFront = activeCount = 0;
    orphanFirst = orphanLast = nullptr;
    for (FlowNode* node = nodePool.ScanFirst(); node; node = nodePool.ScanNext()) {
        node->active = 0;
        node->timeStamp = 0;
        if (node->terminalCapacity > 0) {
            node->inSinkTree = 0;
            node->parent = Terminal;
            MarkActive(node);
            node->distance = 1;
        } else if (node->terminalCapacity < 0) {
            node->inSinkTree = 1;
            node->parent = Terminal;
            MarkActive(node);
            node->distance = 1;
        } else {
            node->parent = nullptr;
        }
    }
    time = 0;
}

inline void FlowGraph::AddOrphanAtFront(FlowNode* node) {
    node->parent = Orphan;
    OrphanLink* link = orphanPool.Take();
    link->node = node;
    link->next = orphanFirst;
    orphanFirst = link;
}

inline void FlowGraph::AddOrphanAtBack(FlowNode* node) {
    node->parent = Orphan;
    OrphanLink* link = orphanPool.Take();
    link->node = node;
    link->next = nullptr;
    if (orphanLast) {
        orphanLast->next = link;
    } else {
        orphanFirst = link;
    }
    orphanLast = link;
}

void FlowGraph::Augment(FlowArc* middleArc) {
    // Bottleneck along the whole path.
    float bottleneck = middleArc->residualCapacity;
    FlowNode* node;
    FlowArc* a;
    for (node = Sister(middleArc)->head;; node = node->parentNode) {
        a = node->parent;
        if (a == Terminal) {
            break;
        }
        if (Sister(a)->residualCapacity < bottleneck) {
            bottleneck = Sister(a)->residualCapacity;
        }
    }
    if (node->terminalCapacity < bottleneck) {
        bottleneck = node->terminalCapacity;
    }
    for (node = middleArc->head;; node = node->parentNode) {
        a = node->parent;
        if (a == Terminal) {
            break;
        }
        if (a->residualCapacity < bottleneck) {
            bottleneck = a->residualCapacity;
        }
    }
    if (-node->terminalCapacity < bottleneck) {
        bottleneck = -node->terminalCapacity;
    }

    Sister(middleArc)->residualCapacity += bottleneck;
    middleArc->residualCapacity -= bottleneck;

    // Source side: push from the terminal down to the middle arc.
    for (node = Sister(middleArc)->head;; node = node->parentNode) {
        a = node->parent;
        if (a == Terminal) {
            break;
        }
        a->residualCapacity += bottleneck;
        Sister(a)->residualCapacity -= bottleneck;
        if (Sister(a)->residualCapacity == 0) {
            AddOrphanAtFront(node);
        }
    }
    node->terminalCapacity -= bottleneck;
    if (node->terminalCapacity == 0) {
        AddOrphanAtFront(node);
    }

    // Sink side: push from the middle arc up to the terminal.
    for (node = middleArc->head;; node = node->parentNode) {
        a = node->parent;
        if (a == Terminal) {
            break;
        }
        Sister(a)->residualCapacity += bottleneck;
        a->residualCapacity -= bottleneck;
        if (a->residualCapacity == 0) {
            AddOrphanAtFront(node);
        }
    }
    node->terminalCapacity += bottleneck;
    if (node->terminalCapacity == 0) {
        AddOrphanAtFront(node);
    }

    flow += bottleneck;
}

// Capacity along arc a of a tree node towards its neighbour's side: for the
// source tree the arc's own (from the node out), for the sink tree the
// sister's (from the neighbour in).
template <bool sinkTree>
static inline float CapacityFromTree(FlowArc* a) {
    return sinkTree ? Sister(a)->residualCapacity : a->residualCapacity;
}

// Growth from node i of the sink tree (sinkTree) or of the source tree, over
// its arcs in list order: a free neighbour that i can reach (the source tree
// pushes along the arc, the sink tree draws along its sister) joins i's tree;
// a neighbour of i's tree that is no nearer its terminal and has no newer
// distance is hung under i. Returns the middle arc of a path at the first
// neighbour of the other tree, leading from the source side to the sink side,
// or null.
template <bool sinkTree>
inline FlowArc* FlowGraph::Grow(FlowNode* i) {
    for (FlowArc* a = i->firstArc; a; a = a->next) {
        if (CapacityFromTree<sinkTree>(a) == 0) {
            continue;
        }
        FlowNode* j = a->head;
        if (!j->parent) {
            j->inSinkTree = sinkTree;
            j->parent = Sister(a);
            j->parentNode = i;
            j->timeStamp = i->timeStamp;
            j->distance = i->distance + 1;
            MarkActive(j);
        } else if (j->inSinkTree != sinkTree) {
            return sinkTree ? Sister(a) : a;
        } else if (j->timeStamp <= i->timeStamp && j->distance > i->distance) {
            j->parent = Sister(a);
            j->parentNode = i;
            j->timeStamp = i->timeStamp;
            j->distance = i->distance + 1;
        }
    }
    return nullptr;
}

// Adoption for either tree. For the source tree a neighbour can be a parent
// when the capacity from it into the orphan (the sister's) is free; for the
// sink tree, when the capacity from the orphan to it (the arc's own) is.
template <bool sinkTree>
static inline float& CapacityTowardsTree(FlowArc* a) {
    return sinkTree ? a->residualCapacity : Sister(a)->residualCapacity;
}

// The adoption of an orphan of the sink tree (sinkTree) or of the source tree.
template <bool sinkTree>
void FlowGraph::AdoptOrphan(FlowNode* i) {
    FlowArc* best = nullptr;
    int32_t dMin = InfiniteDistance;
    for (FlowArc* a0 = i->firstArc; a0; a0 = a0->next) {
        if (CapacityTowardsTree<sinkTree>(a0) == 0) {
            continue;
        }
        FlowNode* j = a0->head;
        if (j->inSinkTree != sinkTree || !j->parent) {
            continue;
        }
        int32_t d = 0;
        for (;;) {
            if (j->timeStamp == time) {
                d += j->distance;
                break;
            }
            FlowArc* a = j->parent;
            d++;
            if (a == Terminal) {
                j->timeStamp = time;
                j->distance = 1;
                break;
            }
            if (a == Orphan) {
                d = InfiniteDistance;
                break;
            }
            j = j->parentNode;
        }
        if (d < InfiniteDistance) {
            if (d < dMin) {
                best = a0;
                dMin = d;
            }
            for (j = a0->head; j->timeStamp != time; j = j->parentNode) {
                j->timeStamp = time;
                j->distance = d--;
            }
        }
    }

    i->parent = best;
    if (best) {
        i->parentNode = best->head;
        i->timeStamp = time;
        i->distance = dMin + 1;
        return;
    }

    i->timeStamp = 0;
    for (FlowArc* a0 = i->firstArc; a0; a0 = a0->next) {
        FlowNode* j = a0->head;
        FlowArc* a = j->parent;
        if (j->inSinkTree != sinkTree || !a) {
            continue;
        }
        if (CapacityTowardsTree<sinkTree>(a0) != 0) {
            MarkActive(j);
        }
        if (IsTreeArc(a) && j->parentNode == i) {
            AddOrphanAtBack(j);
        }
    }
}

void FlowGraph::AdoptSourceOrphan(FlowNode* i) { AdoptOrphan<false>(i); }

void FlowGraph::AdoptSinkOrphan(FlowNode* i) { AdoptOrphan<true>(i); }

float FlowGraph::MaxFlow() {
    PrepareSearch();

    FlowNode* current = nullptr;
    for (;;) {
        if (current) {
            current->active = 0;
            if (!current->parent) {
                current = nullptr;
            }
        }
        if (!current) {
            current = TakeActive();
            if (!current) {
                break;
            }
        }

        // Growth: the first contact with the other tree ends the scan.
        FlowNode* i = current;
        FlowArc* middleArc = i->inSinkTree ? Grow<true>(i) : Grow<false>(i);

        time++;

        if (!middleArc) {
            current = nullptr;
            continue;
        }

        // i stays current and counts as active, so MarkActive leaves it alone.
        i->active = 1;
        Augment(middleArc);

        // Each orphan of the augmentation is followed by all the orphans its
        // adoption appends, first in first out, before the next one.
        while (orphanFirst) {
            OrphanLink* rest = orphanFirst->next;
            orphanFirst->next = nullptr;
            while (OrphanLink* link = orphanFirst) {
                orphanFirst = link->next;
                FlowNode* orphan = link->node;
                orphanPool.Give(link);
                if (!orphanFirst) {
                    orphanLast = nullptr;
                }
                if (orphan->inSinkTree) {
                    AdoptSinkOrphan(orphan);
                } else {
                    AdoptSourceOrphan(orphan);
                }
            }
            orphanFirst = rest;
        }
    }

    orphanPool.Clear();
    return flow;
}
