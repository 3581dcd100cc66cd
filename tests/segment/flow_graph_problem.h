// Loads a reference problem into a flow graph, in the order the region cut uses
// (all nodes, then terminal weights, then edges), and reads the cut back; shared
// by the flow-graph tests and benchmark.
#pragma once

#include <vector>

#include "segment/flow_graph.h"
#include "tests/segment/reference_max_flow.h"

namespace reference_flow {

inline std::vector<FlowGraph::NodeHandle> LoadProblem(FlowGraph& graph, const Problem& problem) {
    std::vector<FlowGraph::NodeHandle> nodes(problem.NodeCount());
    for (auto& node : nodes) node = graph.AddNode();
    for (int i = 0; i < problem.NodeCount(); ++i) {
        graph.SetTerminalWeights(nodes[i], static_cast<float>(problem.source[i]),
                                 static_cast<float>(problem.sink[i]));
    }
    for (const Edge& e : problem.edges) {
        graph.AddEdge(nodes[e.from], nodes[e.to], static_cast<float>(e.capacity),
                      static_cast<float>(e.reverseCapacity));
    }
    return nodes;
}

// inSource[i]: node i ended on the source side of the cut.
inline std::vector<bool> SourceSide(const FlowGraph& graph,
                                    const std::vector<FlowGraph::NodeHandle>& nodes) {
    std::vector<bool> inSource;
    for (FlowGraph::NodeHandle node : nodes)
        inSource.push_back(graph.SegmentOf(node) == FlowGraph::Source);
    return inSource;
}

}  // namespace reference_flow
