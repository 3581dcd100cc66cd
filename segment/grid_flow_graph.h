// FlowGraph's maximum flow for the one graph shape the region cut builds: a
// node per cell of a width x height grid, numbered y * width + x, and edges only
// between 8-neighbours. The search is FlowGraph's, step for step: a graph given
// the same terminal weights and the same edges as a FlowGraph that got them in
// the region cut's order (cells upward, per cell its up-left, up, up-right and
// right edge) augments along the same paths in the same order, and so ends
// with the same float flow, the same residual capacities and the same cut.
//
// What differs is only where things are kept. A node's eight arcs are implicit
// (the neighbour is a fixed offset away) and their residual capacities lie in
// the node's own record, so a node, its capacities out and its tree links share
// one cache line, and walking a path or a neighbourhood reads no arc records;
// and an augmenting path keeps what it shares with the one before.
//
// Use per pass: Restart, SetEdge for the edges (each pair at most once), the
// terminal weights, MaxFlow, then SegmentOf. Passes over the same edges may
// keep them (KeepEdges after the first pass's SetEdge calls) and start each
// later pass with RestartWithKeptEdges instead. Terminal weights behave as in
// FlowGraph. The only failure is exhausted memory, which ends the process with
// exit status 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment/flow_graph.h"
#include "segment/node_ring.h"
#include "segment/record_array.h"

// The neighbours of a cell in the order its arcs are searched, which is
// FlowGraph's for the region cut's edge order (most recently added first):
// right, up-right, up, up-left, left, down-right, down, down-left.
enum GridDirection : uint8_t {
    GridRight,
    GridUpRight,
    GridUp,
    GridUpLeft,
    GridLeft,
    GridDownRight,
    GridDown,
    GridDownLeft,
    kGridDirections
};

// One cache line: the residual capacities out of the node first, then the
// search's fields as in FlowNode. Records do not move once the graph is made.
struct alignas(64) GridFlowNode {
    float capacity[kGridDirections];  // residual capacity of the arc to that neighbour
    uint32_t parent;                  // 0: free; Terminal, Orphan, or 3 + direction to the parent
    int32_t timeStamp;
    // The parent's record, while parent is a tree arc: a walk up the tree
    // goes from record to record with no address to work out between.
    GridFlowNode* parentNode;
    int32_t distance;
    float terminalCapacity;  // > 0: from the source; < 0: minus that to the sink
    uint32_t pathStep;       // where the node was last put on a path (see NoteNewParent)
    uint8_t arcs;            // bit d set: the edge in direction d exists
    uint8_t inSinkTree;      // meaningful only while parent is set
    uint8_t active;
};
static_assert(sizeof(GridFlowNode) == 64, "a node's record is one cache line");

class GridFlowGraph {
  public:
    using NodeHandle = uint32_t;
    using Segment = FlowGraph::Segment;

    GridFlowGraph(int width, int height);
    GridFlowGraph(const GridFlowGraph&) = delete;
    GridFlowGraph& operator=(const GridFlowGraph&) = delete;

    // No edges, every terminal capacity 0, no flow.
    void Restart();
    // Keeps a copy of the edges as they stand (before MaxFlow changes them).
    void KeepEdges();
    // Restart and the kept edges set again, as if by the same SetEdge calls.
    void RestartWithKeptEdges();
    // The edge from cell i to its neighbour in direction to (up-left, up,
    // up-right or right; the neighbour must lie in the grid), with the capacity
    // from i and the one back; added as FlowGraph::AddEdge(i, neighbour, ...).
    void SetEdge(NodeHandle i, GridDirection to, float capacity, float reverseCapacity);
    void SetTerminalWeights(NodeHandle node, float sourceCapacity, float sinkCapacity);
    template <typename WeightsOf>
    void SetAllTerminalWeights(WeightsOf&& weightsOf);
    float MaxFlow();
    Segment SegmentOf(NodeHandle node) const {
        return nodes[node].parent && !nodes[node].inSinkTree ? FlowGraph::Source : FlowGraph::Sink;
    }
    float TerminalCapacity(NodeHandle node) const { return nodes[node].terminalCapacity; }

  private:
    void PrepareSearch();
    uint32_t TakeActive();
    void MarkActive(uint32_t node);
    template <bool into>
    uint32_t FreeArcs(uint32_t i) const;
    template <bool sinkTree>
    bool Grow(uint32_t node, uint32_t& sourceNode, uint32_t& middleDirection);
    void NoteNewParent(uint32_t node);
    template <typename Path>
    uint32_t KeepValidPart(Path& path, std::size_t kept, uint32_t start, float& bottleneck) const;
    void Augment(uint32_t sourceNode, uint32_t middleDirection);
    void AddOrphanAtFront(uint32_t node);
    void AddOrphanAtBack(uint32_t node);
    template <bool sinkTree>
    void AdoptOrphan(uint32_t node);

    int32_t offset[kGridDirections];  // from a cell to its neighbour
    RecordArray<GridFlowNode> nodes;
    struct KeptArcs {
        float capacity[kGridDirections];
        uint8_t arcs;
    };
    RecordArray<KeptArcs> keptEdges;  // empty until KeepEdges
    float flow = 0;
    int time = 0;
    NodeRing activeNodes;
    RecordArray<uint32_t, 4> orphanStack;
    RecordArray<uint32_t, 5> orphanQueue;
    struct PathStep {
        uint32_t node;
        uint32_t direction;  // to the node's parent
        float least;         // the least capacity of the steps from the path's start to here
    };
    // The last augmenting path's two sides, each from the middle arc towards
    // its terminal; the first sourceKept (sinkKept) steps of each are still
    // tree arcs, with the capacities that least sums up.
    RecordArray<PathStep, 2> sourcePath;
    RecordArray<PathStep, 3> sinkPath;
    std::size_t sourceKept = 0;
    std::size_t sinkKept = 0;
    RecordArray<uint32_t, 6> walk;  // an adoption's walk towards the terminal
};

inline void GridFlowGraph::SetTerminalWeights(NodeHandle node, float sourceCapacity,
                                              float sinkCapacity) {
    flow += sourceCapacity < sinkCapacity ? sourceCapacity : sinkCapacity;
    nodes[node].terminalCapacity = sourceCapacity - sinkCapacity;
}

template <typename WeightsOf>
inline void GridFlowGraph::SetAllTerminalWeights(WeightsOf&& weightsOf) {
    float total = flow;
    GridFlowNode* const n = nodes.Data();
    const std::size_t count = nodes.Size();
    for (std::size_t i = 0; i < count; ++i) {
        float sourceCapacity, sinkCapacity;
        weightsOf(static_cast<NodeHandle>(i), sourceCapacity, sinkCapacity);
        total += sourceCapacity < sinkCapacity ? sourceCapacity : sinkCapacity;
        n[i].terminalCapacity = sourceCapacity - sinkCapacity;
    }
    flow = total;
}
