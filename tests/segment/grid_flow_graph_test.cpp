// The grid graph against FlowGraph, the general graph it stands in for: given
// the same weights, and its edges in the region cut's order, it must end every
// search bit for bit as FlowGraph does (flow, residual terminal capacities and
// side of every node), including over several passes of one graph.
#include "segment/grid_flow_graph.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "segment/flow_graph.h"

namespace {

const float kInfinity = std::numeric_limits<float>::infinity();

struct GridEdge {
    uint32_t from;
    GridDirection to;  // up-left, up, up-right or right
    float capacity;
    float reverseCapacity;
};

struct GridProblem {
    int width;
    int height;
    std::vector<float> source, sink;
    std::vector<GridEdge> edges;  // cells upward; per cell up-left, up, up-right, right
};

// Weights drawn from few values, so that ties, equal bottlenecks and exact
// zeros (where the search's order decides) are common; some nodes free, some
// fixed to a terminal, some edges missing or one-way.
GridProblem RandomProblem(std::mt19937& random, int width, int height) {
    std::uniform_int_distribution<int> level(0, 8);
    std::uniform_real_distribution<float> unit(0, 1);
    GridProblem p{width, height, {}, {}, {}};
    for (int i = 0; i < width * height; ++i) {
        float s = 0.5f * level(random), t = 0.5f * level(random);
        const float u = unit(random);
        if (u < 0.1f) t = s;
        if (u > 0.95f) s = kInfinity;
        p.source.push_back(s);
        p.sink.push_back(t);
    }
    const int dx[] = {-1, 0, 1, 1}, dy[] = {1, 1, 1, 0};
    const GridDirection dir[] = {GridUpLeft, GridUp, GridUpRight, GridRight};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < 4; ++k) {
                const int nx = x + dx[k], ny = y + dy[k];
                if (nx < 0 || nx >= width || ny >= height || unit(random) < 0.1f) continue;
                float c = 0.25f * level(random), r = c;
                if (unit(random) < 0.2f) r = 0.25f * level(random);
                p.edges.push_back({static_cast<uint32_t>(y * width + x), dir[k], c, r});
            }
        }
    }
    return p;
}

uint32_t Neighbour(const GridProblem& p, const GridEdge& e) {
    switch (e.to) {
        case GridUpLeft:
            return e.from + p.width - 1;
        case GridUp:
            return e.from + p.width;
        case GridUpRight:
            return e.from + p.width + 1;
        default:
            return e.from + 1;
    }
}

// withKeptEdges: the grid graph starts from the edges it kept (those of p)
// instead of being given them again.
void ExpectSameSearch(const GridProblem& p, GridFlowGraph& grid, const char* what,
                      bool withKeptEdges = false) {
    FlowGraph plain;
    const int count = p.width * p.height;
    for (int i = 0; i < count; ++i) plain.AddNode();
    if (withKeptEdges) {
        grid.RestartWithKeptEdges();
    } else {
        grid.Restart();
    }
    for (const GridEdge& e : p.edges) {
        plain.AddEdge(e.from, Neighbour(p, e), e.capacity, e.reverseCapacity);
        if (!withKeptEdges) grid.SetEdge(e.from, e.to, e.capacity, e.reverseCapacity);
    }
    if (!withKeptEdges) grid.KeepEdges();
    grid.SetAllTerminalWeights([&](uint32_t i, float& s, float& t) {
        s = p.source[i];
        t = p.sink[i];
    });
    for (int i = 0; i < count; ++i) plain.SetTerminalWeights(i, p.source[i], p.sink[i]);
    // A weight given again replaces the first, as the saliency cut's fixed object does.
    for (int i = 0; i < count; i += 7) {
        plain.SetTerminalWeights(i, 50.0f, 0.0f);
        grid.SetTerminalWeights(i, 50.0f, 0.0f);
    }
    const float expected = plain.MaxFlow();
    ASSERT_EQ(grid.MaxFlow(), expected) << what;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(grid.TerminalCapacity(i), plain.TerminalCapacity(i)) << what << " node " << i;
        ASSERT_EQ(grid.SegmentOf(i), plain.SegmentOf(i)) << what << " node " << i;
    }
}

TEST(GridFlowGraphTest, SearchesAsTheGeneralGraph) {
    struct Size {
        int width, height;
    };
    // Single cells, lines, and grids whose paths turn many times.
    const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {13, 9}, {40, 30}, {64, 48}};
    std::mt19937 random(77);
    for (const Size& size : sizes) {
        // One graph for several passes, as the region cut keeps it.
        GridFlowGraph grid(size.width, size.height);
        for (int pass = 0; pass < 6; ++pass) {
            const GridProblem p = RandomProblem(random, size.width, size.height);
            const std::string what = std::to_string(size.width) + "x" +
                                     std::to_string(size.height) + " pass " + std::to_string(pass);
            ExpectSameSearch(p, grid, what.c_str());
        }
    }
}

TEST(GridFlowGraphTest, KeptEdgesSearchAsEdgesGivenAgain) {
    // As the region cut's passes: one set of edges, new terminal weights each time.
    std::mt19937 random(78);
    for (const int width : {1, 13, 40}) {
        const int height = width == 1 ? 7 : width * 3 / 4;
        GridFlowGraph grid(width, height);
        GridProblem p = RandomProblem(random, width, height);
        for (int pass = 0; pass < 4; ++pass) {
            const std::string what = std::to_string(width) + " pass " + std::to_string(pass);
            ExpectSameSearch(p, grid, what.c_str(), pass > 0);
            const GridProblem next = RandomProblem(random, width, height);
            p.source = next.source;
            p.sink = next.sink;
        }
    }
}

}  // namespace
