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

#include "segment/node_ring.h"
#include "segment/record_array.h"

// Nodes and arcs are numbered from 0 in the order they were made; a node's arcs
// lie next to each other, most recently added first, so that growth and
// adoption read them in one sweep.
struct FlowNode {
    uint32_t parent;         // none (0): free; Terminal, Orphan, or the arc to the parent
    uint32_t parentNode;     // the parent arc's head, while parent is a tree arc
    int32_t timeStamp;       // time at which distance was last made valid
    int32_t distance;        // tree arcs from here to the terminal
    float terminalCapacity;  // > 0: from the source; < 0: minus that to the sink
    uint32_t firstArc;       // this node's arcs are firstArc .. arcEnd - 1
    uint32_t arcEnd;         // before the first layout, the number of arcs
    uint16_t inSinkTree;     // meaningful only while parent is set
    uint16_t active;         // waits in the active queue, or is the current node
};

// An arc keeps a copy of its sister's residual capacity beside its own; both
// copies of a capacity are always changed together, by the same operation, so
// they hold the same float. Growth and adoption then read one arc, never its
// sister.
struct FlowArc {
    uint32_t head;
    float residualCapacity;
    float sisterCapacity;  // residualCapacity of the sister arc
    uint32_t sister;
};

class FlowGraph {
  public:
    using NodeHandle = uint32_t;  // the node's number
    enum Segment { Source = 0, Sink = 1 };
    using ErrorCallback = void (*)(const char* message);

    explicit FlowGraph(ErrorCallback errorCallback = nullptr);
    FlowGraph(const FlowGraph&) = delete;
    FlowGraph& operator=(const FlowGraph&) = delete;

    // Room for this many nodes and edges without the storage moving on the way.
    void Reserve(std::size_t nodeCount, std::size_t edgeCount);
    NodeHandle AddNode();
    // Adds min(sourceCapacity, sinkCapacity) to the flow at once and keeps
    // only the difference; a second call for the same node replaces the first.
    void SetTerminalWeights(NodeHandle node, float sourceCapacity, float sinkCapacity);
    // SetTerminalWeights for every node in turn, from the first made:
    // weightsOf(node, sourceCapacity, sinkCapacity) gives each node's two.
    template <typename WeightsOf>
    void SetAllTerminalWeights(WeightsOf&& weightsOf);
    void AddEdge(NodeHandle from, NodeHandle to, float capacity, float reverseCapacity);
    // The total flow, including what SetTerminalWeights took. A second call
    // finds nothing more to push and returns the same flow and cut.
    float MaxFlow();
    // Source for nodes of the source tree; Sink for the sink tree and free nodes.
    Segment SegmentOf(NodeHandle node) const;
    // The node's terminal capacity as it stands: source minus sink capacity
    // before MaxFlow, the residual one after.
    float TerminalCapacity(NodeHandle node) const {
        return terminalsCleared ? 0.0f : nodes[node].terminalCapacity;
    }

    // For another MaxFlow over the same nodes and edges with new capacities,
    // without building the graph again: Restart makes the flow 0 and every
    // terminal capacity 0, and RefillEdge, called once per edge in the order
    // the edges were added, gives each edge its capacities anew. Then
    // SetTerminalWeights as after construction. The graph then is what a new
    // graph built with these capacities would be, down to every arc's order.
    void Restart();
    void RefillEdge(float capacity, float reverseCapacity);

  private:
    // An edge as added; once its arcs are laid out, arc and sisterArc name
    // its two arcs instead of the capacities.
    struct Edge {
        uint32_t from;
        uint32_t to;
        union {
            float capacity;
            uint32_t arc;
        };
        union {
            float reverseCapacity;
            uint32_t sisterArc;
        };
    };

    void LayOutArcs();
    void ClearTerminals();
    void PrepareSearch();
    uint32_t TakeActive();
    void MarkActive(uint32_t node);
    template <bool sinkTree>
    uint32_t Grow(uint32_t node, uint32_t& sourceNode, uint32_t& sinkNode);
    void Augment(uint32_t middleArc, uint32_t sourceNode, uint32_t sinkNode);
    void AddOrphanAtFront(uint32_t node);
    void AddOrphanAtBack(uint32_t node);
    template <bool sinkTree>
    void AdoptOrphan(uint32_t node);

    RecordArray<FlowNode> nodes;
    RecordArray<FlowArc> arcs;  // three unused records ahead of the first arc
    RecordArray<Edge> edges;
    std::size_t laidOutEdges = 0;  // edges whose arcs are in arcs
    ErrorCallback errorCallback;
    float flow = 0;
    NodeRing activeNodes;
    // The orphans of an augmentation, the last found on top, and the queue of
    // one of them with the orphans its adoptions add behind it.
    RecordArray<uint32_t, 1> orphanStack;
    RecordArray<uint32_t, 2> orphanQueue;
    // The tree arcs of an augmenting path on either side, each with its node.
    struct PathStep {
        uint32_t node;
        uint32_t arc;
    };
    RecordArray<PathStep, 0> sourcePath;
    RecordArray<PathStep, 1> sinkPath;
    std::size_t refillNext = 0;  // the edge RefillEdge gives its capacities next
    // Restart has made every terminal capacity 0 without writing it yet: the
    // first SetTerminalWeights or MaxFlow writes the zeros, SetAllTerminalWeights
    // needs none.
    bool terminalsCleared = false;
    int time = 0;
};

inline FlowGraph::NodeHandle FlowGraph::AddNode() {
    const NodeHandle handle = static_cast<NodeHandle>(nodes.Size());
    FlowNode* node = nodes.Append(1);
    node->terminalCapacity = 0;
    node->firstArc = node->arcEnd = 0;
    return handle;
}

inline void FlowGraph::SetTerminalWeights(NodeHandle node, float sourceCapacity,
                                          float sinkCapacity) {
    if (terminalsCleared) ClearTerminals();
    flow += sourceCapacity < sinkCapacity ? sourceCapacity : sinkCapacity;
    nodes[node].terminalCapacity = sourceCapacity - sinkCapacity;
}

template <typename WeightsOf>
inline void FlowGraph::SetAllTerminalWeights(WeightsOf&& weightsOf) {
    // The flow is added to in a local, node by node as SetTerminalWeights
    // would, so that it need not go through memory between the nodes.
    float total = flow;
    FlowNode* const n = nodes.Data();
    const std::size_t count = nodes.Size();
    for (std::size_t i = 0; i < count; ++i) {
        float sourceCapacity, sinkCapacity;
        weightsOf(static_cast<NodeHandle>(i), sourceCapacity, sinkCapacity);
        total += sourceCapacity < sinkCapacity ? sourceCapacity : sinkCapacity;
        n[i].terminalCapacity = sourceCapacity - sinkCapacity;
    }
    flow = total;
    terminalsCleared = false;
}

inline void FlowGraph::AddEdge(NodeHandle from, NodeHandle to, float capacity,
                               float reverseCapacity) {
    // Before the first layout arcEnd counts each node's arcs.
    ++nodes[from].arcEnd;
    ++nodes[to].arcEnd;
    Edge* edge = edges.Append(1);
    edge->from = from;
    edge->to = to;
    edge->capacity = capacity;
    edge->reverseCapacity = reverseCapacity;
}

inline void FlowGraph::RefillEdge(float capacity, float reverseCapacity) {
    Edge& edge = edges[refillNext++];
    if (refillNext > laidOutEdges) {
        edge.capacity = capacity;
        edge.reverseCapacity = reverseCapacity;
        return;
    }
    FlowArc& a = arcs[edge.arc];
    FlowArc& b = arcs[edge.sisterArc];
    a.residualCapacity = b.sisterCapacity = capacity;
    b.residualCapacity = a.sisterCapacity = reverseCapacity;
}

inline FlowGraph::Segment FlowGraph::SegmentOf(NodeHandle node) const {
    return nodes[node].parent && !nodes[node].inSinkTree ? Source : Sink;
}
