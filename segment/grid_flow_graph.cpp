// FlowGraph's search on the grid; see grid_flow_graph.h. Each step below is
// the step of flow_graph.cpp of the same name, with an arc named by its tail
// and direction instead of by its number, and its sister's capacity read from
// the neighbour's record.
#include "segment/grid_flow_graph.h"

#include <emmintrin.h>

#include <cstring>
#include <limits>

namespace {

constexpr uint32_t Terminal = 1;
constexpr uint32_t Orphan = 2;
constexpr uint32_t kFirstDirection = 3;  // parent of a node hung by a tree arc

const int32_t InfiniteDistance = 1000000000;

inline bool IsTreeArc(uint32_t parent) { return parent > Orphan; }

// GridFlowNode::pathStep: 0 for none, else the step's index + 1, with this
// bit for the sink side.
constexpr uint32_t kSinkSide = 0x80000000u;

// The direction back along an arc.
constexpr uint8_t kOpposite[kGridDirections] = {GridLeft,  GridDownLeft, GridDown, GridDownRight,
                                                GridRight, GridUpLeft,   GridUp,   GridUpRight};

// The lowest set bit's direction, cleared from arcs.
inline uint32_t NextDirection(uint32_t& arcs) {
    const uint32_t d = static_cast<uint32_t>(__builtin_ctz(arcs));
    arcs &= arcs - 1;
    return d;
}

// Bit d set where capacity[d] is not 0 (a value that is not a number counts
// as not 0, as it does for the comparisons of FlowGraph).
inline uint32_t NonZero(const float* capacity) {
    const __m128 zero = _mm_setzero_ps();
    const int low = _mm_movemask_ps(_mm_cmpneq_ps(_mm_load_ps(capacity), zero));
    const int high = _mm_movemask_ps(_mm_cmpneq_ps(_mm_load_ps(capacity + 4), zero));
    return static_cast<uint32_t>(low | high << 4);
}

#define FLOW_HOT __attribute__((aligned(64)))

}  // namespace

GridFlowGraph::GridFlowGraph(int width, int height)
    : offset{1, width + 1, width, width - 1, -1, 1 - width, -width, -width - 1},
      nodes(nullptr),
      keptEdges(nullptr),
      activeNodes(nullptr),
      orphanStack(nullptr),
      orphanQueue(nullptr),
      sourcePath(nullptr),
      sinkPath(nullptr),
      walk(nullptr) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    nodes.Resize(count);
    // Room for the longest path and walk, so that their loops need not check.
    sourcePath.Reserve(count + 1);
    sinkPath.Reserve(count + 1);
    walk.Reserve(count + 1);
    Restart();
}

void GridFlowGraph::Restart() {
    GridFlowNode* const n = nodes.Data();
    for (std::size_t i = 0, count = nodes.Size(); i < count; ++i) {
        for (float& c : n[i].capacity) c = 0.0f;
        n[i].terminalCapacity = 0.0f;
        n[i].arcs = 0;
        n[i].parent = 0;
        n[i].inSinkTree = 0;
        n[i].pathStep = 0;
    }
    flow = 0;
}

void GridFlowGraph::KeepEdges() {
    const GridFlowNode* const n = nodes.Data();
    const std::size_t count = nodes.Size();
    keptEdges.Resize(count);
    KeptArcs* const kept = keptEdges.Data();
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(kept[i].capacity, n[i].capacity, sizeof(kept[i].capacity));
        kept[i].arcs = n[i].arcs;
    }
}

void GridFlowGraph::RestartWithKeptEdges() {
    GridFlowNode* const n = nodes.Data();
    const KeptArcs* const kept = keptEdges.Data();
    for (std::size_t i = 0, count = keptEdges.Size(); i < count; ++i) {
        std::memcpy(n[i].capacity, kept[i].capacity, sizeof(n[i].capacity));
        n[i].terminalCapacity = 0.0f;
        n[i].arcs = kept[i].arcs;
        n[i].parent = 0;
        n[i].inSinkTree = 0;
        n[i].pathStep = 0;
    }
    flow = 0;
}

void GridFlowGraph::SetEdge(NodeHandle i, GridDirection to, float capacity, float reverseCapacity) {
    const uint32_t j = static_cast<uint32_t>(static_cast<int32_t>(i) + offset[to]);
    const uint8_t back = kOpposite[to];
    nodes[i].capacity[to] = capacity;
    nodes[i].arcs |= static_cast<uint8_t>(1u << to);
    nodes[j].capacity[back] = reverseCapacity;
    nodes[j].arcs |= static_cast<uint8_t>(1u << back);
}

inline void GridFlowGraph::MarkActive(uint32_t i) {
    GridFlowNode& node = nodes[i];
    if (!node.active) {
        activeNodes.PushBack(i);
        node.active = 1;
    }
}

inline uint32_t GridFlowGraph::TakeActive() {
    while (!activeNodes.Empty()) {
        const uint32_t i = activeNodes.PopFront();
        GridFlowNode& node = nodes[i];
        node.active = 0;
        if (node.parent) {
            return i + 1;
        }
    }
    return 0;
}

void GridFlowGraph::PrepareSearch() {
    activeNodes.Clear();
    orphanStack.Clear();
    orphanQueue.Clear();
    // Every parent is set anew: no step of the last path is known to hold.
    sourceKept = sinkKept = 0;
    GridFlowNode* const n = nodes.Data();
    for (std::size_t i = 0, count = nodes.Size(); i < count; ++i) {
        GridFlowNode& node = n[i];
        node.active = 0;
        node.timeStamp = 0;
        if (node.terminalCapacity > 0 || node.terminalCapacity < 0) {
            node.inSinkTree = node.terminalCapacity < 0;
            node.parent = Terminal;
            if (node.arcs) MarkActive(static_cast<uint32_t>(i));
            node.distance = 1;
        } else {
            node.parent = 0;
        }
    }
    time = 0;
}

// A node whose parent changes ends the part of the last path that is still
// the tree's at its step, if it has one there.
inline void GridFlowGraph::NoteNewParent(uint32_t node) {
    const uint32_t mark = nodes[node].pathStep;
    if (!mark) return;
    const std::size_t k = (mark & ~kSinkSide) - 1;
    if (mark & kSinkSide) {
        if (k < sinkKept && sinkPath[k].node == node) sinkKept = k;
    } else if (k < sourceKept && sourcePath[k].node == node) {
        sourceKept = k;
    }
}

inline void GridFlowGraph::AddOrphanAtFront(uint32_t node) {
    NoteNewParent(node);
    nodes[node].parent = Orphan;
    *orphanStack.Append(1) = node;
}

inline void GridFlowGraph::AddOrphanAtBack(uint32_t node) {
    NoteNewParent(node);
    nodes[node].parent = Orphan;
    *orphanQueue.Append(1) = node;
}

// The capacity a path step carries flow through: on the source side the one
// from the parent down to the child, on the sink side the one from the child
// up to the parent.
namespace {
template <bool sinkSide>
inline float StepCapacity(const GridFlowNode& child, uint32_t direction) {
    return sinkSide ? child.capacity[direction] : child.parentNode->capacity[kOpposite[direction]];
}
}  // namespace

// The part of the path from start on that is still the tree's, the rest
// dropped, its least capacity taken into bottleneck; returns the node the kept
// part ends at.
template <typename Path>
inline uint32_t GridFlowGraph::KeepValidPart(Path& path, std::size_t kept, uint32_t start,
                                             float& bottleneck) const {
    if (path.Size() == 0 || path[0].node != start) {
        path.Clear();
        return start;
    }
    const std::size_t m = kept < path.Size() ? kept : path.Size();
    path.Resize(m);
    if (m == 0) return start;
    const PathStep& last = path[m - 1];
    if (last.least < bottleneck) bottleneck = last.least;
    return last.node + static_cast<uint32_t>(offset[last.direction]);
}

// The middle arc leads from sourceNode in middleDirection to a node of the
// sink tree.
FLOW_HOT void GridFlowGraph::Augment(uint32_t sourceNode, uint32_t middleDirection) {
    GridFlowNode* const n = nodes.Data();
    const uint32_t sinkNode = sourceNode + static_cast<uint32_t>(offset[middleDirection]);

    // The bottleneck, a minimum, does not depend on the order its values are
    // met in: it is taken as the path is checked and walked.
    float bottleneck = n[sourceNode].capacity[middleDirection];

    // Most paths start where the one before did and share much of its way: the
    // part of each side that is still the tree's is kept, and only the rest is
    // walked, from parent to parent.
    uint32_t sIndex = KeepValidPart(sourcePath, sourceKept, sourceNode, bottleneck);
    uint32_t tIndex = KeepValidPart(sinkPath, sinkKept, sinkNode, bottleneck);
    // A path has fewer steps than the graph has nodes: the arrays have room.
    PathStep* const sourceSteps = sourcePath.Data();
    PathStep* const sinkSteps = sinkPath.Data();
    std::size_t sourceCount = sourcePath.Size(), sinkCount = sinkPath.Size();
    GridFlowNode* s = n + sIndex;
    GridFlowNode* t = n + tIndex;
    uint32_t sArc = s->parent, tArc = t->parent;
    while (sArc != Terminal || tArc != Terminal) {
        if (sArc != Terminal) {
            const uint32_t d = sArc - kFirstDirection;
            s->pathStep = static_cast<uint32_t>(sourceCount + 1);
            sourceSteps[sourceCount++] = {static_cast<uint32_t>(s - n), d, 0.0f};
            const float c = StepCapacity<false>(*s, d);
            if (c < bottleneck) bottleneck = c;
            s = s->parentNode;
            sArc = s->parent;
        }
        if (tArc != Terminal) {
            const uint32_t d = tArc - kFirstDirection;
            t->pathStep = static_cast<uint32_t>(sinkCount + 1) | kSinkSide;
            sinkSteps[sinkCount++] = {static_cast<uint32_t>(t - n), d, 0.0f};
            const float c = StepCapacity<true>(*t, d);
            if (c < bottleneck) bottleneck = c;
            t = t->parentNode;
            tArc = t->parent;
        }
    }
    sourcePath.Resize(sourceCount);
    sinkPath.Resize(sinkCount);
    sIndex = static_cast<uint32_t>(s - n);
    tIndex = static_cast<uint32_t>(t - n);

    if (s->terminalCapacity < bottleneck) {
        bottleneck = s->terminalCapacity;
    }
    if (-t->terminalCapacity < bottleneck) {
        bottleneck = -t->terminalCapacity;
    }

    n[sourceNode].capacity[middleDirection] -= bottleneck;
    n[sinkNode].capacity[kOpposite[middleDirection]] += bottleneck;

    // Source side: push from the terminal down to the middle arc. Every step
    // is kept until one saturates; the least capacities are those after the
    // push.
    constexpr float kNoCapacity = std::numeric_limits<float>::infinity();
    sourceKept = sourceCount;
    sinkKept = sinkCount;
    PathStep* step = sourcePath.Data();
    float least = kNoCapacity;
    for (std::size_t k = 0; k < sourceCount; ++k) {
        // The parent found from the step, not from the child's record, so
        // that both records can be fetched at once.
        const uint32_t d = step[k].direction;
        GridFlowNode& child = n[step[k].node];
        GridFlowNode& parent = n[step[k].node + static_cast<uint32_t>(offset[d])];
        float& down = parent.capacity[kOpposite[d]];
        child.capacity[d] += bottleneck;
        down -= bottleneck;
        if (down == 0) {
            AddOrphanAtFront(step[k].node);
        }
        if (down < least) least = down;
        step[k].least = least;
    }
    s->terminalCapacity -= bottleneck;
    if (s->terminalCapacity == 0) {
        AddOrphanAtFront(sIndex);
    }

    // Sink side: push from the middle arc up to the terminal.
    step = sinkPath.Data();
    least = kNoCapacity;
    for (std::size_t k = 0; k < sinkCount; ++k) {
        const uint32_t d = step[k].direction;
        GridFlowNode& child = n[step[k].node];
        GridFlowNode& parent = n[step[k].node + static_cast<uint32_t>(offset[d])];
        parent.capacity[kOpposite[d]] += bottleneck;
        child.capacity[d] -= bottleneck;
        if (child.capacity[d] == 0) {
            AddOrphanAtFront(step[k].node);
        }
        if (child.capacity[d] < least) least = child.capacity[d];
        step[k].least = least;
    }
    t->terminalCapacity += bottleneck;
    if (t->terminalCapacity == 0) {
        AddOrphanAtFront(tIndex);
    }

    flow += bottleneck;
}

// The arcs of node i whose capacity is not 0: out of i (into false), or into
// i from the neighbour (into true). Looking at all of them before following
// any costs no jumps that depend on the capacities.
template <bool into>
inline uint32_t GridFlowGraph::FreeArcs(uint32_t i) const {
    const GridFlowNode* const n = nodes.Data();
    const uint32_t arcs = n[i].arcs;
    if (!into) return arcs & NonZero(n[i].capacity);
    alignas(16) float capacityInto[kGridDirections];
    for (uint32_t d = 0; d < kGridDirections; ++d) {
        // A missing arc's neighbour may lie outside the grid: the node itself
        // is read in its place, and the bit dropped below.
        const uint32_t j = arcs >> d & 1 ? i + static_cast<uint32_t>(offset[d]) : i;
        capacityInto[d] = n[j].capacity[kOpposite[d]];
    }
    return arcs & NonZero(capacityInto);
}

// Growth from node i of the sink tree (sinkTree) or of the source tree; true
// at the first neighbour of the other tree, with the middle arc of the path.
template <bool sinkTree>
inline bool GridFlowGraph::Grow(uint32_t i, uint32_t& sourceNode, uint32_t& middleDirection) {
    GridFlowNode* const n = nodes.Data();
    GridFlowNode* const ni = n + i;
    // The source tree pushes along an arc, the sink tree draws along its sister.
    for (uint32_t arcs = FreeArcs<sinkTree>(i); arcs;) {
        const uint32_t d = NextDirection(arcs);
        const uint32_t jIndex = i + static_cast<uint32_t>(offset[d]);
        GridFlowNode* j = n + jIndex;
        const uint32_t back = kOpposite[d];
        if (!j->parent) {
            j->inSinkTree = sinkTree;
            j->parent = kFirstDirection + back;
            j->parentNode = ni;
            j->timeStamp = ni->timeStamp;
            j->distance = ni->distance + 1;
            MarkActive(jIndex);
        } else if (j->inSinkTree != sinkTree) {
            sourceNode = sinkTree ? jIndex : i;
            middleDirection = sinkTree ? back : d;
            return true;
        } else if (j->timeStamp <= ni->timeStamp && j->distance > ni->distance) {
            NoteNewParent(jIndex);
            j->parent = kFirstDirection + back;
            j->parentNode = ni;
            j->timeStamp = ni->timeStamp;
            j->distance = ni->distance + 1;
        }
    }
    return false;
}

template <bool sinkTree>
FLOW_HOT void GridFlowGraph::AdoptOrphan(uint32_t iIndex) {
    GridFlowNode* const n = nodes.Data();
    GridFlowNode* const i = n + iIndex;
    const int32_t now = time;
    // For the source tree a neighbour can be a parent when the capacity from
    // it into the orphan is free; for the sink tree, when the one from the
    // orphan to it is.
    const uint32_t towardsTree = FreeArcs<!sinkTree>(iIndex);
    uint32_t best = 0;
    int32_t dMin = InfiniteDistance;
    for (uint32_t arcs = towardsTree; arcs;) {
        const uint32_t d0 = NextDirection(arcs);
        const uint32_t head = iIndex + static_cast<uint32_t>(offset[d0]);
        GridFlowNode* j = n + head;
        if (j->inSinkTree != sinkTree || !j->parent) {
            continue;
        }
        // The walk to the first node whose distance is valid now (or to the
        // terminal) notes the nodes it counts, so that they get their
        // distances without the chain of parents being followed again.
        uint32_t* const walked = walk.Data();  // room for every node
        std::size_t walkedCount = 0;
        int32_t d = 0;
        for (;;) {
            if (j->timeStamp == now) {
                d += j->distance;
                break;
            }
            const uint32_t a = j->parent;
            d++;
            if (a == Terminal) {
                j->timeStamp = now;
                j->distance = 1;
                break;
            }
            if (a == Orphan) {
                d = InfiniteDistance;
                break;
            }
            walked[walkedCount++] = static_cast<uint32_t>(j - n);
            j = j->parentNode;
        }
        if (d < InfiniteDistance) {
            if (d < dMin) {
                best = kFirstDirection + d0;
                dMin = d;
            }
            for (std::size_t k = 0; k < walkedCount; ++k) {
                GridFlowNode& w = n[walked[k]];
                w.timeStamp = now;
                w.distance = d - static_cast<int32_t>(k);
            }
        }
    }

    i->parent = best;
    if (best) {
        i->parentNode = n + iIndex + offset[best - kFirstDirection];
        i->timeStamp = now;
        i->distance = dMin + 1;
        return;
    }

    i->timeStamp = 0;
    for (uint32_t arcs = i->arcs; arcs;) {
        const uint32_t d0 = NextDirection(arcs);
        const uint32_t jIndex = iIndex + static_cast<uint32_t>(offset[d0]);
        GridFlowNode* j = n + jIndex;
        const uint32_t a = j->parent;
        if (j->inSinkTree != sinkTree || !a) {
            continue;
        }
        if (towardsTree >> d0 & 1) {
            MarkActive(jIndex);
        }
        if (IsTreeArc(a) && j->parentNode == i) {
            AddOrphanAtBack(jIndex);
        }
    }
}

FLOW_HOT float GridFlowGraph::MaxFlow() {
    PrepareSearch();

    // Node numbers here are one more than the node's, 0 standing for none.
    uint32_t current = 0;
    for (;;) {
        if (current) {
            GridFlowNode& node = nodes[current - 1];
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

        const uint32_t i = current - 1;
        uint32_t sourceNode = 0, middleDirection = 0;
        const bool found = nodes[i].inSinkTree ? Grow<true>(i, sourceNode, middleDirection)
                                               : Grow<false>(i, sourceNode, middleDirection);

        time++;

        if (!found) {
            current = 0;
            continue;
        }

        nodes[i].active = 1;
        Augment(sourceNode, middleDirection);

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
