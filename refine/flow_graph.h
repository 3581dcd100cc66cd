// Maximum flow and minimum cut between a source and a sink, for graphs whose
// nodes carry terminal weights and whose node pairs are joined by pairs of
// opposite arcs. Two search trees, one on each terminal, grow towards each
// other; each contact gives an augmenting path, and the nodes an augmentation
// cuts off are re-attached where possible instead of the trees being rebuilt.
//
// Use: AddNode for every node, SetTerminalWeights and AddEdge in any order,
// MaxFlow, then SegmentOf for any node. Capacities are single-precision floats;
// terminal weights may be negative or +infinity (only their minimum and their
// difference are used), edge capacities must not be negative. Node handles stay
// valid for the graph's lifetime. The only failure is exhausted memory: the
// error callback, if any, gets "Not enough memory!" and the process ends with
// exit status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "refine/block_pool.h"

struct FlowArc;

// What growth reads of a neighbour comes first. parentNode, the head of the
// parent arc, lets a walk to the root load the next node and the arc's
// capacity at the same time instead of one after the other.
struct FlowNode {
    FlowArc* parent;         // none: free; Terminal, Orphan, or the arc to the parent
    int32_t timeStamp;       // time at which distance was last made valid
    int32_t distance;        // tree arcs from here to the terminal
    uint8_t inSinkTree;      // meaningful only while parent is set
    uint8_t active;          // waits in the active queue, or is the current node
    float terminalCapacity;  // > 0: from the source; < 0: minus that to the sink
    FlowNode* parentNode;    // the parent arc's head, while parent is a tree arc
    FlowArc* firstArc;       // arcs leaving this node, most recently added first
};

// The two arcs of a pair lie next to each other; each is the other's sister,
// found by the byte offset it holds (+ or - the size of an arc).
struct FlowArc {
    FlowNode* head;
    FlowArc* next;  // next arc leaving the same node
    float residualCapacity;
    int32_t sisterOffset;
};

inline FlowArc* Sister(FlowArc* arc) {
    return reinterpret_cast<FlowArc*>(reinterpret_cast<char*>(arc) + arc->sisterOffset);
}

struct OrphanLink {
    FlowNode* node;
    OrphanLink* next;
};

class FlowGraph {
  public:
    using NodeHandle = FlowNode*;
    enum Segment { Source = 0, Sink = 1 };
    using ErrorCallback = void (*)(const char* message);

    explicit FlowGraph(ErrorCallback errorCallback = nullptr);
    ~FlowGraph();
    FlowGraph(const FlowGraph&) = delete;
    FlowGraph& operator=(const FlowGraph&) = delete;

    NodeHandle AddNode();
    // Adds min(sourceCapacity, sinkCapacity) to the flow at once and keeps
    // only the difference; a second call for the same node replaces the first.
    void SetTerminalWeights(NodeHandle node, float sourceCapacity, float sinkCapacity);
    void AddEdge(NodeHandle from, NodeHandle to, float capacity, float reverseCapacity);
    // The total flow, including what SetTerminalWeights took. A second call
    // finds nothing more to push and returns the same flow and cut.
    float MaxFlow();
    // Source for nodes of the source tree; Sink for the sink tree and free nodes.
    Segment SegmentOf(NodeHandle node) const;

    // For another MaxFlow over the same nodes and edges with new capacities,
    // without building the graph again: Restart makes the flow 0 and every
    // terminal capacity 0, and RefillEdge, called once per edge in the order
    // the edges were added, gives each edge its capacities anew. Then
    // SetTerminalWeights as after construction. The graph then is what a new
    // graph built with these capacities would be, down to every arc's order.
    void Restart();
    void RefillEdge(float capacity, float reverseCapacity);

  private:
    static constexpr std::size_t kNodeBlockSize = 512;
    static constexpr std::size_t kArcBlockSize = 512;
    static constexpr std::size_t kOrphanBlockSize = 128;

    void PrepareSearch();
    FlowNode* TakeActive();
    void MarkActive(FlowNode* node);
    void GrowActiveRing();
    template <bool sinkTree>
    FlowArc* Grow(FlowNode* node);
    void Augment(FlowArc* middleArc);
    void AddOrphanAtFront(FlowNode* node);
    void AddOrphanAtBack(FlowNode* node);
    template <bool sinkTree>
    void AdoptOrphan(FlowNode* node);
    void AdoptSourceOrphan(FlowNode* node);
    void AdoptSinkOrphan(FlowNode* node);

    BlockPool<FlowNode> nodePool;
    BlockPool<FlowArc> arcPool;
    RecyclingPool<OrphanLink> orphanPool;  // holds blocks only while MaxFlow runs
    ErrorCallback errorCallback;
    float flow = 0;
    // The active nodes, first in first out, in a ring whose size is a power of
    // two: nodes taken from its front, nodes made active appended at its back.
    std::vector<FlowNode*> activeRing;
    std::size_t activeFront = 0;
    std::size_t activeCount = 0;
    FlowArc* refillNext = nullptr;  // the next pair's first arc for RefillEdge
    OrphanLink* orphanFirst = nullptr;
    OrphanLink* orphanLast = nullptr;  // valid only while orphans are being adopted
    int time = 0;
};

inline FlowGraph::NodeHandle FlowGraph::AddNode() {
    FlowNode* node = nodePool.Take(1);
    node->firstArc = nullptr;
    node->terminalCapacity = 0;
    return node;
}

inline void FlowGraph::SetTerminalWeights(NodeHandle node, float sourceCapacity,
                                          float sinkCapacity) {
    flow += sourceCapacity < sinkCapacity ? sourceCapacity : sinkCapacity;
    node->terminalCapacity = sourceCapacity - sinkCapacity;
}

inline void FlowGraph::AddEdge(NodeHandle from, NodeHandle to, float capacity,
                               float reverseCapacity) {
    // A pair is taken in one request, so it never spans two blocks.
    FlowArc* a = arcPool.Take(2);
    FlowArc* b = a + 1;
    a->sisterOffset = static_cast<int32_t>(sizeof(FlowArc));
    b->sisterOffset = -static_cast<int32_t>(sizeof(FlowArc));
    a->next = from->firstArc;
    from->firstArc = a;
    b->next = to->firstArc;
    to->firstArc = b;
    a->head = to;
    b->head = from;
    a->residualCapacity = capacity;
    b->residualCapacity = reverseCapacity;
}

inline void FlowGraph::RefillEdge(float capacity, float reverseCapacity) {
    FlowArc* a = refillNext;
    FlowArc* b = arcPool.ScanNext();
    a->residualCapacity = capacity;
    b->residualCapacity = reverseCapacity;
    refillNext = arcPool.ScanNext();
}

inline FlowGraph::Segment FlowGraph::SegmentOf(NodeHandle node) const {
    return node->parent && !node->inSinkTree ? Source : Sink;
}
