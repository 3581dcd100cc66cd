#include "segment/flow_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "segment/record_array.h"
#include "tests/segment/flow_graph_problem.h"

namespace {

using reference_flow::CutCapacity;
using reference_flow::Edge;
using reference_flow::MaxFlowSolver;
using reference_flow::Problem;

const float kInfinity = std::numeric_limits<float>::infinity();

struct FlowResult {
    double flow;
    std::vector<bool> inSource;
};

FlowResult SolveWithFlowGraph(const Problem& problem) {
    FlowGraph graph;
    const auto nodes = reference_flow::LoadProblem(graph, problem);
    FlowResult result;
    result.flow = graph.MaxFlow();
    result.inSource = reference_flow::SourceSide(graph, nodes);
    return result;
}

// Sum of the finite magnitudes: the scale of float rounding in the flow.
double Magnitude(const Problem& problem) {
    double sum = 1;
    for (int i = 0; i < problem.NodeCount(); ++i) {
        for (double w : {problem.source[i], problem.sink[i]}) {
            sum += std::isfinite(w) ? std::fabs(w) : 0;
        }
    }
    for (const Edge& e : problem.edges) {
        sum += e.capacity + e.reverseCapacity;
    }
    return sum;
}

// The flow agrees with the reference, and the reported cut is a minimum cut.
void ExpectMaximalFlowAndMinimalCut(const Problem& problem, const std::string& what) {
    // Capacities as the graph sees them, so that both solve the same problem.
    Problem rounded = problem;
    for (int i = 0; i < problem.NodeCount(); ++i) {
        rounded.source[i] = static_cast<float>(problem.source[i]);
        rounded.sink[i] = static_cast<float>(problem.sink[i]);
    }
    for (Edge& e : rounded.edges) {
        e.capacity = static_cast<float>(e.capacity);
        e.reverseCapacity = static_cast<float>(e.reverseCapacity);
    }
    const double expected = MaxFlowSolver(rounded).Solve();
    const FlowResult result = SolveWithFlowGraph(rounded);
    const double tolerance = 1e-5 * Magnitude(rounded);
    ASSERT_TRUE(std::isfinite(expected)) << what;
    EXPECT_NEAR(result.flow, expected, tolerance) << what;
    EXPECT_NEAR(CutCapacity(rounded, result.inSource), expected, tolerance) << what;
}

TEST(FlowGraphTest, EmptyGraphHasNoFlow) {
    FlowGraph graph;
    EXPECT_EQ(graph.MaxFlow(), 0.0f);
}

TEST(FlowGraphTest, TwoNodesAreCutAtTheirEdge) {
    FlowGraph graph;
    FlowGraph::NodeHandle a = graph.AddNode();
    FlowGraph::NodeHandle b = graph.AddNode();
    graph.SetTerminalWeights(a, 5, 0);
    graph.SetTerminalWeights(b, 0, 4);
    graph.AddEdge(a, b, 3, 0);
    EXPECT_EQ(graph.MaxFlow(), 3.0f);
    EXPECT_EQ(graph.SegmentOf(a), FlowGraph::Source);
    EXPECT_EQ(graph.SegmentOf(b), FlowGraph::Sink);
    // A second run finds nothing more and keeps the cut.
    EXPECT_EQ(graph.MaxFlow(), 3.0f);
    EXPECT_EQ(graph.SegmentOf(a), FlowGraph::Source);
    EXPECT_EQ(graph.SegmentOf(b), FlowGraph::Sink);
}

struct TerminalCase {
    const char* name;
    std::vector<std::pair<float, float>> calls;  // SetTerminalWeights in turn
    float flow;
    FlowGraph::Segment segment;
};

TEST(FlowGraphTest, TerminalWeightsOfALoneNode) {
    const TerminalCase cases[] = {
        {"none", {}, 0, FlowGraph::Sink},
        {"source heavier", {{7, 3}}, 3, FlowGraph::Source},
        {"sink heavier", {{3, 7}}, 3, FlowGraph::Sink},
        {"second call replaces the first", {{7, 3}, {1, 1}}, 4, FlowGraph::Sink},
        {"equal weights leave it free", {{2, 2}}, 2, FlowGraph::Sink},
        {"negative source weight", {{-1, 2}}, -1, FlowGraph::Sink},
        {"negative sink weight", {{1, -2}}, -2, FlowGraph::Source},
        {"infinite source weight", {{kInfinity, 2}}, 2, FlowGraph::Source},
        {"infinite sink weight", {{2, kInfinity}}, 2, FlowGraph::Sink},
    };
    for (const TerminalCase& c : cases) {
        FlowGraph graph;
        FlowGraph::NodeHandle node = graph.AddNode();
        for (const auto& call : c.calls) {
            graph.SetTerminalWeights(node, call.first, call.second);
        }
        EXPECT_EQ(graph.MaxFlow(), c.flow) << c.name;
        EXPECT_EQ(graph.SegmentOf(node), c.segment) << c.name;
    }
}

TEST(FlowGraphTest, FreeNodeFollowsTheTreeThatReachesIt) {
    FlowGraph graph;
    FlowGraph::NodeHandle a = graph.AddNode();
    FlowGraph::NodeHandle b = graph.AddNode();
    FlowGraph::NodeHandle c = graph.AddNode();
    graph.SetTerminalWeights(a, 5, 0);
    graph.SetTerminalWeights(b, 2, 2);
    graph.SetTerminalWeights(c, 2, 2);
    graph.AddEdge(a, b, 3, 0);  // reaches b from the source side
    graph.AddEdge(c, a, 3, 0);  // c reaches a, but nothing reaches c
    EXPECT_EQ(graph.MaxFlow(), 4.0f);
    EXPECT_EQ(graph.SegmentOf(a), FlowGraph::Source);
    EXPECT_EQ(graph.SegmentOf(b), FlowGraph::Source);
    EXPECT_EQ(graph.SegmentOf(c), FlowGraph::Sink);
}

TEST(FlowGraphTest, EqualArcsOfAPathAllSaturateTogether) {
    // The first path, source -> a -> b -> c -> d -> sink, has capacity 2 in
    // every arc and both terminals, so one augmentation orphans all four
    // nodes; b must then be re-attached through e to pass on e's flow to f.
    Problem problem;
    problem.source = {2, 0, 0, 0, 3, 0};
    problem.sink = {0, 0, 0, 2, 0, 3};
    problem.edges = {{0, 1, 2, 0}, {1, 2, 2, 0}, {2, 3, 2, 0}, {4, 1, 3, 0}, {1, 5, 3, 0}};
    const FlowResult result = SolveWithFlowGraph(problem);
    EXPECT_EQ(result.flow, 5.0);
    EXPECT_EQ(CutCapacity(problem, result.inSource), 5.0);
}

TEST(FlowGraphTest, NodesOfSeveralBlocksStayValid) {
    // A chain over three node blocks, built only after all nodes exist, with
    // its narrowest edge in the second block.
    const int count = 1100;
    const int narrow = 700;
    FlowGraph graph;
    std::vector<FlowGraph::NodeHandle> nodes;
    for (int k = 0; k < count; ++k) {
        nodes.push_back(graph.AddNode());
    }
    graph.SetTerminalWeights(nodes.front(), 9, 0);
    graph.SetTerminalWeights(nodes.back(), 0, 9);
    for (int k = 0; k + 1 < count; ++k) {
        graph.AddEdge(nodes[k], nodes[k + 1], k == narrow ? 1.5f : 4.0f, 0);
    }
    EXPECT_EQ(graph.MaxFlow(), 1.5f);
    for (int k = 0; k < count; ++k) {
        ASSERT_EQ(graph.SegmentOf(nodes[k]), k <= narrow ? FlowGraph::Source : FlowGraph::Sink)
            << "node " << k;
    }
}

TEST(FlowGraphTest, RandomSmallGraphsMatchTheReference) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> weight(-10, 10);
    std::uniform_real_distribution<double> capacity(0, 10);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 400; ++round) {
        const int n = 1 + static_cast<int>(random() % 30);
        const double density = round % 2 ? 0.8 : 0.2;
        const double zeroShare = unit(random) * 0.5;
        Problem problem;
        for (int i = 0; i < n; ++i) {
            double s = weight(random);
            double t = weight(random);
            if (unit(random) < 0.15) {
                t = s;  // starts free
            } else if (unit(random) < 0.2) {
                s = std::max(s, 0.0);
                t = std::max(t, 0.0);
            }
            problem.source.push_back(s);
            problem.sink.push_back(t);
        }
        for (int u = 0; u < n; ++u) {
            for (int v = u + 1; v < n; ++v) {
                if (unit(random) >= density) {
                    continue;
                }
                const double c = unit(random) < zeroShare ? 0 : capacity(random);
                const double r = unit(random) < zeroShare ? 0 : capacity(random);
                if (random() % 2) {
                    problem.edges.push_back({u, v, c, r});
                } else {
                    problem.edges.push_back({v, u, c, r});
                }
            }
        }
        ExpectMaximalFlowAndMinimalCut(problem, "round " + std::to_string(round));
    }
}

// An 8-connected grid like the region cut's: four edge pairs per pixel (up-left,
// up, up-right, right), contrast-sensitive weights, data terms from the colour
// distances to the mean colours of the centre and of the border.
Problem GridProblem(const cv::Mat& image) {
    const int rows = image.rows;
    const int cols = image.cols;
    auto colour = [&](int y, int x) {
        const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
        return cv::Vec3f(p[0], p[1], p[2]) / 255.0f;
    };
    auto squared = [](const cv::Vec3f& d) { return d.dot(d); };
    const int offsets[4][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};

    double sum = 0;
    int pairs = 0;
    cv::Vec3f centre(0, 0, 0), border(0, 0, 0);
    int centreCount = 0, borderCount = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            for (const auto& o : offsets) {
                const int ny = y + o[0], nx = x + o[1];
                if (ny >= 0 && nx >= 0 && nx < cols) {
                    sum += squared(colour(y, x) - colour(ny, nx));
                    ++pairs;
                }
            }
            if (std::abs(y - rows / 2) < rows / 4 && std::abs(x - cols / 2) < cols / 4) {
                centre += colour(y, x);
                ++centreCount;
            } else if (y < rows / 8 || y >= rows - rows / 8 || x < cols / 8 ||
                       x >= cols - cols / 8) {
                border += colour(y, x);
                ++borderCount;
            }
        }
    }
    centre /= static_cast<float>(centreCount);
    border /= static_cast<float>(borderCount);
    const double beta = 1 / (2 * sum / pairs);

    Problem problem;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            // Far from the border colour: costly to call background.
            problem.source.push_back(20 * std::sqrt(squared(colour(y, x) - border)));
            problem.sink.push_back(20 * std::sqrt(squared(colour(y, x) - centre)));
        }
    }
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            for (const auto& o : offsets) {
                const int ny = y + o[0], nx = x + o[1];
                if (ny >= 0 && nx >= 0 && nx < cols) {
                    const double w = 50 * std::exp(-beta * squared(colour(y, x) - colour(ny, nx))) /
                                     std::sqrt(o[0] * o[0] + o[1] * o[1]);
                    problem.edges.push_back({y * cols + x, ny * cols + nx, w, w});
                }
            }
        }
    }
    return problem;
}

cv::Mat PhotoGrid(const std::string& name, int cols, int rows) {
    cv::Mat photo =
        cv::imread(std::string(QUENDA_SOURCE_DIR) + "/examples/photos/" + name, cv::IMREAD_COLOR);
    if (photo.empty()) {
        return photo;
    }
    cv::Mat small;
    cv::resize(photo, small, cv::Size(cols, rows), 0, 0, cv::INTER_AREA);
    return small;
}

const char* const kPhotos[] = {"astronaut.jpg", "chelsea.jpg", "coffee.jpg", "rocket.jpg"};

// A graph solved once and then restarted with new capacities ends exactly as a
// graph built afresh with those capacities: the same float flow and the same
// side for every node, on graphs with more than one block of nodes and arcs,
// with terminal weights given node by node or all at once.
TEST(FlowGraphTest, RestartedGraphSolvesAsAFreshOne) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> weight(-10, 10);
    std::uniform_real_distribution<float> capacity(0, 4);
    const int n = 700;
    std::vector<std::pair<int, int>> pairs;
    for (int u = 0; u + 1 < n; ++u) {
        pairs.push_back({u, u + 1});
        if (u + 26 < n) pairs.push_back({u, u + 26});
        if (random() % 3 == 0) pairs.push_back({static_cast<int>(random() % n), u});
    }
    FlowGraph restarted;
    std::vector<FlowGraph::NodeHandle> nodes;
    for (int k = 0; k < n; ++k) nodes.push_back(restarted.AddNode());
    for (int round = 0; round < 4; ++round) {
        std::vector<float> source(n), sink(n), forward, backward;
        for (int k = 0; k < n; ++k) {
            source[k] = weight(random);
            sink[k] = round == 2 ? source[k] : weight(random);  // all free in round 2
        }
        for (size_t e = 0; e < pairs.size(); ++e) {
            forward.push_back(capacity(random));
            backward.push_back(e % 5 == 0 ? 0 : capacity(random));
        }
        if (round > 0) {
            restarted.Restart();
            ASSERT_EQ(restarted.TerminalCapacity(nodes[n / 2]), 0.0f);
        }
        // Node by node, or all in one call (whose nodes are the numbers in order).
        if (round % 2 == 0) {
            for (int k = 0; k < n; ++k) restarted.SetTerminalWeights(nodes[k], source[k], sink[k]);
        } else {
            restarted.SetAllTerminalWeights([&](FlowGraph::NodeHandle k, float& s, float& t) {
                s = source[k];
                t = sink[k];
            });
        }
        for (size_t e = 0; e < pairs.size(); ++e) {
            if (round == 0) {
                restarted.AddEdge(nodes[pairs[e].first], nodes[pairs[e].second], forward[e],
                                  backward[e]);
            } else {
                restarted.RefillEdge(forward[e], backward[e]);
            }
        }
        FlowGraph fresh;
        std::vector<FlowGraph::NodeHandle> freshNodes;
        for (int k = 0; k < n; ++k) freshNodes.push_back(fresh.AddNode());
        for (int k = 0; k < n; ++k) fresh.SetTerminalWeights(freshNodes[k], source[k], sink[k]);
        for (size_t e = 0; e < pairs.size(); ++e) {
            fresh.AddEdge(freshNodes[pairs[e].first], freshNodes[pairs[e].second], forward[e],
                          backward[e]);
        }
        ASSERT_EQ(restarted.MaxFlow(), fresh.MaxFlow()) << "round " << round;
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(restarted.SegmentOf(nodes[k]), fresh.SegmentOf(freshNodes[k]))
                << "round " << round << " node " << k;
        }
    }
}

// Nodes without edges, with terminal weights or without, change nothing for
// the others: a graph with them between its nodes ends with the same flow, bit
// for bit, and the same sides as the graph without them.
TEST(FlowGraphTest, NodesWithoutEdgesChangeNothing) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> weight(0, 10);
    std::uniform_real_distribution<float> capacity(0, 4);
    const int n = 600;
    struct Pair {
        int from, to;
        float capacity, reverse;
    };
    std::vector<Pair> pairs;
    for (int u = 0; u + 1 < n; ++u) {
        pairs.push_back({u, u + 1, capacity(random), capacity(random)});
        if (u + 20 < n) pairs.push_back({u, u + 20, capacity(random), capacity(random)});
    }
    std::vector<float> source(n), sink(n);
    for (int k = 0; k < n; ++k) {
        // One weight 0, so that the flow taken at once is 0 for every node.
        (random() % 2 ? source : sink)[k] = weight(random);
    }
    FlowGraph plain, padded;
    std::vector<FlowGraph::NodeHandle> plainNodes, paddedNodes;
    for (int k = 0; k < n; ++k) {
        plainNodes.push_back(plain.AddNode());
        plain.SetTerminalWeights(plainNodes[k], source[k], sink[k]);
        for (int extra = random() % 3; extra > 0; --extra) {
            const FlowGraph::NodeHandle lone = padded.AddNode();
            if (extra != 2) padded.SetTerminalWeights(lone, random() % 2 ? 0.0f : 3.0f, 0.0f);
        }
        paddedNodes.push_back(padded.AddNode());
        padded.SetTerminalWeights(paddedNodes[k], source[k], sink[k]);
    }
    for (const Pair& p : pairs) {
        plain.AddEdge(plainNodes[p.from], plainNodes[p.to], p.capacity, p.reverse);
        padded.AddEdge(paddedNodes[p.from], paddedNodes[p.to], p.capacity, p.reverse);
    }
    ASSERT_EQ(plain.MaxFlow(), padded.MaxFlow());
    for (int k = 0; k < n; ++k) {
        ASSERT_EQ(plain.SegmentOf(plainNodes[k]), padded.SegmentOf(paddedNodes[k])) << k;
        ASSERT_EQ(plain.TerminalCapacity(plainNodes[k]), padded.TerminalCapacity(paddedNodes[k]))
            << k;
    }
}

TEST(FlowGraphTest, PhotographGridsMatchTheReference) {
    for (const char* name : kPhotos) {
        for (const cv::Size& size : {cv::Size(24, 16), cv::Size(90, 60)}) {
            const cv::Mat image = PhotoGrid(name, size.width, size.height);
            ASSERT_FALSE(image.empty()) << name;
            ExpectMaximalFlowAndMinimalCut(GridProblem(image),
                                           std::string(name) + " " + std::to_string(size.width));
        }
    }
}

TEST(FlowGraphTest, InfiniteTerminalWeightsFixTheirNodes) {
    // Border pixels must be background and a block in the middle must be
    // region, as a data cost of +infinity demands; the rest is cut freely.
    for (const char* name : kPhotos) {
        const cv::Mat image = PhotoGrid(name, 60, 40);
        ASSERT_FALSE(image.empty()) << name;
        Problem problem = GridProblem(image);
        std::vector<int> fixedSource, fixedSink;
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) {
                const int i = y * image.cols + x;
                if (y == 0 || x == 0 || y == image.rows - 1 || x == image.cols - 1) {
                    problem.sink[i] = kInfinity;
                    fixedSink.push_back(i);
                } else if (std::abs(y - image.rows / 2) < 4 && std::abs(x - image.cols / 2) < 4) {
                    problem.source[i] = kInfinity;
                    fixedSource.push_back(i);
                }
            }
        }
        ExpectMaximalFlowAndMinimalCut(problem, name);
        const FlowResult result = SolveWithFlowGraph(problem);
        for (int i : fixedSource) {
            EXPECT_TRUE(result.inSource[i]) << name << " node " << i;
        }
        for (int i : fixedSink) {
            EXPECT_FALSE(result.inSource[i]) << name << " node " << i;
        }
    }
}

void PrintMessage(const char* message) { std::fprintf(stderr, "%s\n", message); }

TEST(FlowGraphDeathTest, ExhaustedMemoryEndsTheProcess) {
    // An array whose size in bytes does not even fit a size_t cannot be
    // obtained; no allocation is tried. (A sanitizer may add a warning of its
    // own to the error stream, hence no anchor at the start.)
    const std::size_t hugeCount = static_cast<std::size_t>(-1) / 2;
    EXPECT_EXIT(
        {
            RecordArray<float> records(PrintMessage);
            records.Reserve(hugeCount);
        },
        testing::ExitedWithCode(1), "Not enough memory!\n$");
    EXPECT_EXIT(
        {
            RecordArray<double> records(nullptr);
            records.Append(hugeCount);
        },
        testing::ExitedWithCode(1), testing::Not(testing::HasSubstr("Not enough memory")));
}

}  // namespace
