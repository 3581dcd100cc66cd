// Two search trees over residual capacities; see flow_graph.h. All zero tests
// are exact: a capacity is a stored float, and the bottleneck subtracted from
// it is either smaller (leaving a positive remainder) or the very same value.
#include "segment/flow_graph.h"

#include <cstdint>

namespace {

// Parent markers; arcs are numbered from 3, so no arc has these numbers.
constexpr uint32_t Terminal = 1;
constexpr uint32_t Orphan = 2;
constexpr uint32_t kFirstArc = 3;

const int32_t InfiniteDistance = 1000000000;

inline bool IsTreeArc(uint32_t parent) { return parent > Orphan; }

// The functions of the search's inner loops start on a cache line, so that
// where their loops fall does not move with the code before them.
#define FLOW_HOT __attribute__((aligned(64)))

}  // namespace

FlowGraph::FlowGraph(ErrorCallback errorCallback)
    : nodes(errorCallback),
      arcs(errorCallback),
      edges(errorCallback),
      errorCallback(errorCallback),
      activeNodes(errorCallback),
      orphanStack(errorCallback),
      orphanQueue(errorCallback),
      sourcePath(errorCallback),
      sinkPath(errorCallback) {}

void FlowGraph::Reserve(std::size_t nodeCount, std::size_t edgeCount) {
    nodes.Reserve(nodeCount);
    edges.Reserve(edgeCount);
}

// Every node's arcs side by side, most recently added first: the edges are
// placed from the last to the first, each at the next free place of its two
// nodes (the reverse arc first, which matters only for an edge from a node to
// itself). Edges laid out before keep their residual capacities.
void FlowGraph::LayOutArcs() {
    const std::size_t nodeCount = nodes.Size(), edgeCount = edges.Size();
    for (std::size_t e = 0; e < laidOutEdges; ++e) {
        const FlowArc& a = arcs[edges[e].arc];
        edges[e].reverseCapacity = a.sisterCapacity;
        edges[e].capacity = a.residualCapacity;
    }
    if (edgeCount > (UINT32_MAX - kFirstArc) / 2) {
        record_array_detail::OutOfMemory(errorCallback);
    }
    FlowNode* n = nodes.Data();
    if (laidOutEdges != 0) {
        // arcEnd ends ranges now; AddEdge's counts are to be made again.
        for (std::size_t i = 0; i < nodeCount; ++i) n[i].arcEnd = 0;
        const Edge* edge = edges.Data();
        for (std::size_t e = 0; e < edgeCount; ++e) {
            ++n[edge[e].from].arcEnd;
            ++n[edge[e].to].arcEnd;
        }
    }
    uint32_t next = kFirstArc;
    for (std::size_t i = 0; i < nodeCount; ++i) {
        const uint32_t count = n[i].arcEnd;
        n[i].firstArc = n[i].arcEnd = next;  // arcEnd counts up to the end again
        next += count;
    }
    arcs.Resize(next);
    FlowArc* arc = arcs.Data();
    for (std::size_t e = edgeCount; e-- > 0;) {
        Edge& ed = edges[e];
        const uint32_t b = n[ed.to].arcEnd++;
        const uint32_t a = n[ed.from].arcEnd++;
        arc[a] = {ed.to, ed.capacity, ed.reverseCapacity, b};
        arc[b] = {ed.from, ed.reverseCapacity, ed.capacity, a};
        ed.arc = a;
        ed.sisterArc = b;
    }
    laidOutEdges = edgeCount;
}

inline void FlowGraph::MarkActive(uint32_t i) {
    FlowNode& node = nodes[i];
    if (!node.active) {
        activeNodes.PushBack(i);
        node.active = 1;
    }
}

// The first active node with a parent, or 0 with none left (node 0 stands for
// none; it is told apart by the ring being empty).
inline uint32_t FlowGraph::TakeActive() {
    while (!activeNodes.Empty()) {
        const uint32_t i = activeNodes.PopFront();
        FlowNode& node = nodes[i];
        node.active = 0;
        if (node.parent) {
            return i + 1;
        }
    }
    return 0;
}

void FlowGraph::Restart() {
    flow = 0;
    terminalsCleared = true;
    refillNext = 0;
}

// A node without arcs is not made active: growth from it would find nothing
// and only count a step of time, and leaving such steps out changes no
// comparison of times (each time stamp is a time at which something was
// found, and those keep their order). No other node has it as a neighbour,
// so nothing makes it active later.
void FlowGraph::PrepareSearch() {
    activeNodes.Clear();
    orphanStack.Clear();
    orphanQueue.Clear();
    const std::size_t nodeCount = nodes.Size();
    for (std::size_t i = 0; i < nodeCount; ++i) {
        FlowNode& node = nodes[i];
        node.active = 0;
        node.timeStamp = 0;
        if (node.terminalCapacity > 0) {
            node.inSinkTree = 0;
            node.parent = Terminal;
            if (node.firstArc != node.arcEnd) MarkActive(static_cast<uint32_t>(i));
            node.distance = 1;
        } else if (node.terminalCapacity < 0) {
            node.inSinkTree = 1;
            node.parent = Terminal;
            if (node.firstArc != node.arcEnd) MarkActive(static_cast<uint32_t>(i));
            node.distance = 1;
        } else {
            node.parent = 0;
        }
    }
    time = 0;
}

inline void FlowGraph::AddOrphanAtFront(uint32_t node) {
    nodes[node].parent = Orphan;
    *orphanStack.Append(1) = node;
}

inline void FlowGraph::AddOrphanAtBack(uint32_t node) {
    nodes[node].parent = Orphan;
    *orphanQueue.Append(1) = node;
}

// The middle arc leads from sourceNode, of the source tree, to sinkNode, of
// the sink tree. The walks from the two ends to their roots go side by side
// (the bottleneck, a minimum, does not depend on the order its values are
// met in) and note the path's tree arcs, so that the pushes that follow go
// through a list instead of from node to node again.
FLOW_HOT void FlowGraph::Augment(uint32_t middleArc, uint32_t sourceNode, uint32_t sinkNode) {
    FlowNode* const n = nodes.Data();
    FlowArc* const arc = arcs.Data();
    FlowArc& middle = arc[middleArc];

    float bottleneck = middle.residualCapacity;
    sourcePath.Clear();
    sinkPath.Clear();
    FlowNode* s = n + sourceNode;
    FlowNode* t = n + sinkNode;
    uint32_t sIndex = sourceNode, tIndex = sinkNode;
    uint32_t sArc = s->parent, tArc = t->parent;
    while (sArc != Terminal || tArc != Terminal) {
        if (sArc != Terminal) {
            *sourcePath.Append(1) = {sIndex, sArc};
            // The sister, changed by the push below, lies with the parent's arcs.
            __builtin_prefetch(arc + arc[sArc].sister, 1);
            if (arc[sArc].sisterCapacity < bottleneck) {
                bottleneck = arc[sArc].sisterCapacity;
            }
            sIndex = s->parentNode;
            s = n + sIndex;
            sArc = s->parent;
        }
        if (tArc != Terminal) {
            *sinkPath.Append(1) = {tIndex, tArc};
            __builtin_prefetch(arc + arc[tArc].sister, 1);
            if (arc[tArc].residualCapacity < bottleneck) {
                bottleneck = arc[tArc].residualCapacity;
            }
            tIndex = t->parentNode;
            t = n + tIndex;
            tArc = t->parent;
        }
    }
    if (s->terminalCapacity < bottleneck) {
        bottleneck = s->terminalCapacity;
    }
    if (-t->terminalCapacity < bottleneck) {
        bottleneck = -t->terminalCapacity;
    }

    {
        FlowArc& sister = arc[middle.sister];
        sister.residualCapacity += bottleneck;
        middle.sisterCapacity += bottleneck;
        middle.residualCapacity -= bottleneck;
        sister.sisterCapacity -= bottleneck;
    }

    // Source side: push from the terminal down to the middle arc.
    const PathStep* step = sourcePath.Data();
    for (std::size_t k = 0, count = sourcePath.Size(); k < count; ++k) {
        FlowArc& up = arc[step[k].arc];
        FlowArc& down = arc[up.sister];
        up.residualCapacity += bottleneck;
        down.sisterCapacity += bottleneck;
        down.residualCapacity -= bottleneck;
        up.sisterCapacity -= bottleneck;
        if (up.sisterCapacity == 0) {
            AddOrphanAtFront(step[k].node);
        }
    }
    s->terminalCapacity -= bottleneck;
    if (s->terminalCapacity == 0) {
        AddOrphanAtFront(sIndex);
    }

    // Sink side: push from the middle arc up to the terminal.
    step = sinkPath.Data();
    for (std::size_t k = 0, count = sinkPath.Size(); k < count; ++k) {
        FlowArc& up = arc[step[k].arc];
        FlowArc& down = arc[up.sister];
        down.residualCapacity += bottleneck;
        up.sisterCapacity += bottleneck;
        up.residualCapacity -= bottleneck;
        down.sisterCapacity -= bottleneck;
        if (up.residualCapacity == 0) {
            AddOrphanAtFront(step[k].node);
        }
    }
    t->terminalCapacity += bottleneck;
    if (t->terminalCapacity == 0) {
        AddOrphanAtFront(tIndex);
    }

    flow += bottleneck;
}

// Capacity along arc a of a tree node towards its neighbour's side: for the
// source tree the arc's own (from the node out), for the sink tree the
// sister's (from the neighbour in).
template <bool sinkTree>
static inline float CapacityFromTree(const FlowArc& a) {
    return sinkTree ? a.sisterCapacity : a.residualCapacity;
}

// Growth from node i of the sink tree (sinkTree) or of the source tree, over
// its arcs in order: a free neighbour that i can reach (the source tree pushes
// along the arc, the sink tree draws along its sister) joins i's tree; a
// neighbour of i's tree that is no nearer its terminal and has no newer
// distance is hung under i. At the first neighbour of the other tree, returns
// the middle arc of a path, leading from sourceNode of the source tree to
// sinkNode of the sink tree; else 0.
template <bool sinkTree>
inline uint32_t FlowGraph::Grow(uint32_t i, uint32_t& sourceNode, uint32_t& sinkNode) {
    FlowNode* const n = nodes.Data();
    const FlowArc* const arc = arcs.Data();
    FlowNode* const ni = n + i;
    for (uint32_t a = ni->firstArc, end = ni->arcEnd; a != end; ++a) {
        const FlowArc& ar = arc[a];
        if (CapacityFromTree<sinkTree>(ar) == 0) {
            continue;
        }
        const uint32_t jIndex = ar.head;
        FlowNode* j = n + jIndex;
        if (!j->parent) {
            j->inSinkTree = sinkTree;
            j->parent = ar.sister;
            j->parentNode = i;
            j->timeStamp = ni->timeStamp;
            j->distance = ni->distance + 1;
            MarkActive(jIndex);
        } else if (j->inSinkTree != sinkTree) {
            sourceNode = sinkTree ? jIndex : i;
            sinkNode = sinkTree ? i : jIndex;
            return sinkTree ? ar.sister : a;
        } else if (j->timeStamp <= ni->timeStamp && j->distance > ni->distance) {
            j->parent = ar.sister;
            j->parentNode = i;
            j->timeStamp = ni->timeStamp;
            j->distance = ni->distance + 1;
        }
    }
    return 0;
}

// Adoption for either tree. For the source tree a neighbour can be a parent
// when the capacity from it into the orphan (the sister's) is free; for the
// sink tree, when the capacity from the orphan to it (the arc's own) is.
template <bool sinkTree>
static inline float CapacityTowardsTree(const FlowArc& a) {
    return sinkTree ? a.residualCapacity : a.sisterCapacity;
}

// The adoption of an orphan of the sink tree (sinkTree) or of the source tree.
template <bool sinkTree>
FLOW_HOT void FlowGraph::AdoptOrphan(uint32_t iIndex) {
    FlowNode* const n = nodes.Data();
    const FlowArc* const arc = arcs.Data();
    FlowNode* const i = n + iIndex;
    const uint32_t first = i->firstArc, end = i->arcEnd;
    uint32_t best = 0;
    int32_t dMin = InfiniteDistance;
    for (uint32_t a0 = first; a0 != end; ++a0) {
        if (CapacityTowardsTree<sinkTree>(arc[a0]) == 0) {
            continue;
        }
        FlowNode* j = n + arc[a0].head;
        if (j->inSinkTree != sinkTree || !j->parent) {
            continue;
        }
        int32_t d = 0;
        for (;;) {
            if (j->timeStamp == time) {
                d += j->distance;
                break;
            }
            const uint32_t a = j->parent;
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
            j = n + j->parentNode;
        }
        if (d < InfiniteDistance) {
            if (d < dMin) {
                best = a0;
                dMin = d;
            }
            for (j = n + arc[a0].head; j->timeStamp != time; j = n + j->parentNode) {
                j->timeStamp = time;
                j->distance = d--;
            }
        }
    }

    i->parent = best;
    if (best) {
        i->parentNode = arc[best].head;
        i->timeStamp = time;
        i->distance = dMin + 1;
        return;
    }

    i->timeStamp = 0;
    for (uint32_t a0 = first; a0 != end; ++a0) {
        const uint32_t jIndex = arc[a0].head;
        FlowNode* j = n + jIndex;
        const uint32_t a = j->parent;
        if (j->inSinkTree != sinkTree || !a) {
            continue;
        }
        if (CapacityTowardsTree<sinkTree>(arc[a0]) != 0) {
            MarkActive(jIndex);
        }
        if (IsTreeArc(a) && j->parentNode == iIndex) {
            AddOrphanAtBack(jIndex);
        }
    }
}

FLOW_HOT float FlowGraph::MaxFlow() {
    if (laidOutEdges != edges.Size()) {
        LayOutArcs();
    }
    if (terminalsCleared) {
        ClearTerminals();
    }
    PrepareSearch();

    // Node numbers here are one more than the node's, 0 standing for none.
    uint32_t current = 0;
    for (;;) {
        if (current) {
            FlowNode& node = nodes[current - 1];
            node.active = 0;
            if (!node.parent) {
                current = 0;
            }
        }
        if (!current) {
            current = TakeActive();
            if (!current) {
                break;
            }
        }

        // Growth: the first contact with the other tree ends the scan.
        const uint32_t i = current - 1;
        uint32_t sourceNode = 0, sinkNode = 0;
        const uint32_t middleArc = nodes[i].inSinkTree ? Grow<true>(i, sourceNode, sinkNode)
                                                       : Grow<false>(i, sourceNode, sinkNode);

        time++;

        if (!middleArc) {
            current = 0;
            continue;
        }

        // i stays current and counts as active, so MarkActive leaves it alone.
        nodes[i].active = 1;
        Augment(middleArc, sourceNode, sinkNode);

        // Each orphan of the augmentation, the last found first, is followed by
        // all the orphans its adoption appends, first in first out, before the
        // next one.
        while (orphanStack.Size()) {
            const uint32_t collected = orphanStack[orphanStack.Size() - 1];
            orphanStack.Resize(orphanStack.Size() - 1);
            orphanQueue.Clear();
            *orphanQueue.Append(1) = collected;
            for (std::size_t k = 0; k < orphanQueue.Size(); ++k) {
                const uint32_t orphan = orphanQueue[k];
                if (nodes[orphan].inSinkTree) {
                    AdoptOrphan<true>(orphan);
                } else {
                    AdoptOrphan<false>(orphan);
                }
            }
        }
    }

    return flow;
}

void FlowGraph::ClearTerminals() {
    FlowNode* n = nodes.Data();
    for (std::size_t i = 0; i < nodes.Size(); ++i) n[i].terminalCapacity = 0;
    terminalsCleared = false;
}
