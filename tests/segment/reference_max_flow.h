// A plain, independent maximum-flow solver in double precision (shortest
// augmenting paths in level graphs), used to check the flow graph and to time
// it against. Terminal weights may be negative or +infinity like the flow
// graph's: min(source, sink) of a node goes straight into the flow.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace reference_flow {

// A Problem holds per-node terminal weights and two-way edges. MaxFlowSolver turns it into
// residual arcs in its constructor, and Solve pushes flow through them until the sink can't be
// reached. CutCapacity works from the untouched Problem instead, so a cut found elsewhere can be
// priced without the solver's state; for a minimum cut the two values agree up to rounding.
struct Edge {
    int from;
    int to;
    double capacity;
    double reverseCapacity;
};

// Both weight vectors need the same length, because NodeCount reads only source, and edge ends
// must be indices below that count.
struct Problem {
    std::vector<double> source;  // per node
    std::vector<double> sink;    // per node
    std::vector<Edge> edges;

    int NodeCount() const { return static_cast<int>(source.size()); }
};

// Capacity of the cut that puts the nodes with inSource[i] on the source side,
// summed from the problem's capacities.
inline double CutCapacity(const Problem& problem, const std::vector<bool>& inSource) {
    double cut = 0;
    for (int i = 0; i < problem.NodeCount(); ++i) {
        // A node pays for the terminal it is separated from: the sink weight on the source side,
        // the source weight on the sink side.
        cut += inSource[i] ? problem.sink[i] : problem.source[i];
    }
    for (const Edge& e : problem.edges) {
        if (inSource[e.from] && !inSource[e.to]) {
            cut += e.capacity;
        } else if (!inSource[e.from] && inSource[e.to]) {
            cut += e.reverseCapacity;
        }
    }
    return cut;
}

class MaxFlowSolver {
  public:
    explicit MaxFlowSolver(const Problem& problem) {
        const int n = problem.NodeCount();
        m_source = n;
        m_sink = n + 1;
        m_first.assign(n + 2, -1);
        for (int i = 0; i < n; ++i) {
            // The shared part m goes straight through the node, so at most one terminal arc
            // remains. Weights 5 and 3 add 3 to the constant and leave a source arc of 2; weights
            // -2 and 3 add -2 and leave a sink arc of 5, so no terminal arc is negative.
            const double m = std::min(problem.source[i], problem.sink[i]);
            m_constant += m;
            if (problem.source[i] > m) {
                AddArcPair(m_source, i, problem.source[i] - m, 0);
            }
            if (problem.sink[i] > m) {
                AddArcPair(i, m_sink, problem.sink[i] - m, 0);
            }
        }
        for (const Edge& e : problem.edges) {
            AddArcPair(e.from, e.to, e.capacity, e.reverseCapacity);
        }
    }

    // Uses up m_capacity as it runs, so a second call finds no path and returns only m_constant.
    double Solve() {
        double flow = m_constant;
        const int nodes = static_cast<int>(m_first.size());
        std::vector<int> level(nodes);
        std::vector<int> queue(nodes);
        std::vector<int> current(nodes);
        std::vector<int> path;  // arcs from the source to u
        for (;;) {
            std::fill(level.begin(), level.end(), -1);
            level[m_source] = 0;
            int head = 0;
            int tail = 0;
            queue[tail++] = m_source;
            while (head < tail) {
                const int u = queue[head++];
                for (int a = m_first[u]; a >= 0; a = m_next[a]) {
                    if (m_capacity[a] > 0 && level[m_head[a]] < 0) {
                        level[m_head[a]] = level[u] + 1;
                        queue[tail++] = m_head[a];
                    }
                }
            }
            if (level[m_sink] < 0) {
                break;
            }
            // Arcs passed over in the last round may fit the new levels, so every node starts
            // again at its first arc.
            current = m_first;
            path.clear();
            int u = m_source;
            for (;;) {
                if (u == m_sink) {
                    double bottleneck = std::numeric_limits<double>::infinity();
                    for (int a : path) {
                        bottleneck = std::min(bottleneck, m_capacity[a]);
                    }
                    std::size_t keep = path.size();
                    for (std::size_t k = 0; k < path.size(); ++k) {
                        m_capacity[path[k]] -= bottleneck;
                        // AddArcPair stores partners at indices 2k and 2k + 1, so flipping the
                        // lowest bit finds the opposite arc.
                        m_capacity[path[k] ^ 1] += bottleneck;
                        // The comparison with zero is exact because the tightest arc has its own
                        // value subtracted. The search resumes at the tail of the first such arc,
                        // keeping the path before it.
                        if (m_capacity[path[k]] == 0 && keep == path.size()) {
                            keep = k;
                        }
                    }
                    flow += bottleneck;
                    path.resize(keep);
                    u = keep == 0 ? m_source : m_head[path.back()];
                    continue;
                }
                // A reference, so arcs skipped here stay skipped for the rest of this level graph.
                int& a = current[u];
                while (a >= 0 && !(m_capacity[a] > 0 && level[m_head[a]] == level[u] + 1)) {
                    a = m_next[a];
                }
                if (a >= 0) {
                    path.push_back(a);
                    u = m_head[a];
                    continue;
                }
                if (u == m_source) {
                    break;
                }
                // Level -1 fails the level test for every other arc leading here.
                level[u] = -1;  // dead end in this level graph
                path.pop_back();
                u = path.empty() ? m_source : m_head[path.back()];
                current[u] = m_next[current[u]];
            }
        }
        return flow;
    }

  private:
    // Must append exactly two arcs per call to keep partners adjacent.
    void AddArcPair(int from, int to, double capacity, double reverseCapacity) {
        m_head.push_back(to);
        m_capacity.push_back(capacity);
        m_next.push_back(m_first[from]);
        m_first[from] = static_cast<int>(m_head.size()) - 1;
        m_head.push_back(from);
        m_capacity.push_back(reverseCapacity);
        m_next.push_back(m_first[to]);
        m_first[to] = static_cast<int>(m_head.size()) - 1;
    }

    int m_source = 0;
    int m_sink = 0;
    double m_constant = 0;
    std::vector<int> m_first;
    std::vector<int> m_head;
    std::vector<int> m_next;
    std::vector<double> m_capacity;
};

}  // namespace reference_flow
