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

#include "refine/block_pool.h"

struct FlowNode;
struct FlowArc;
struct OrphanLink;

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

  private:
    void PrepareSearch();
    FlowNode* TakeActive();
    void MarkActive(FlowNode* node);
    void Augment(FlowArc* middleArc);
    void AddOrphanAtFront(FlowNode* node);
    void AddOrphanAtBack(FlowNode* node);
    template <bool sinkTree>
    void AdoptOrphan(FlowNode* node);
    void AdoptSourceOrphan(FlowNode* node);
    void AdoptSinkOrphan(FlowNode* node);

    BlockPool<FlowNode> nodePool;
    BlockPool<FlowArc> arcPool;
    RecyclingPool<OrphanLink>* orphanPool = nullptr;  // only while MaxFlow runs
    ErrorCallback errorCallback;
    float flow = 0;
    FlowNode* activeFirst[2] = {nullptr, nullptr};  // queue 0 is worked off, 1 is filled
    FlowNode* activeLast[2] = {nullptr, nullptr};
    OrphanLink* orphanFirst = nullptr;
    OrphanLink* orphanLast = nullptr;  // valid only while orphans are being adopted
    int time = 0;
};
