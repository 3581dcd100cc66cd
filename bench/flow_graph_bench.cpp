// Times FlowGraph::MaxFlow on graphs shaped like the region cut's: 400 x 300
// crops of the sample photographs, one node per pixel, four edge pairs per
// pixel (up-left, up, up-right, right) with contrast-sensitive weights, a
// background band of hard constraints and, inside it, -ln likelihoods of two
// colour histograms (inside and band), as in a first pass of the region cut. In
// the same run the same graphs are solved by Boost's Boykov-Kolmogorov max-flow
// (construction and solution timed for both) and by the plain reference solver
// of the tests (solution only).
//
// A second set holds the region cut's own graphs: the first and second pass of
// the refinement of each bundled photograph with its rough region mask.
//
// Both sets are also solved by the grid graph the region cut uses (its arcs
// implicit, construction included); on the region cut's graphs, whose edges
// come in the region cut's order, it must give FlowGraph's flow bit for bit.
#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/image_file.h"
#include "refine/mask_operations.h"
#include "segment/colour_model.h"
#include "segment/flow_graph.h"
#include "segment/grid_flow_graph.h"
#include "segment/region_cut.h"
#include "tests/segment/flow_graph_problem.h"

namespace {

using reference_flow::Edge;
using reference_flow::Problem;

const int kCols = 400;
const int kRows = 300;
const int kBand = 12;  // width of the background band at the crop's edge
const float kHardCapacity = 401;
const float kLambda = 50;

// Colour histogram with 8 bins per channel and one count added to every bin;
// MinusLogDensity is -ln of the density of a colour in [0, 1]^3.
struct ColourHistogram {
    static const int kBins = 8;
    std::vector<double> minusLogDensity;

    static int Bin(const cv::Vec3f& c) {
        int bin = 0;
        for (int k = 0; k < 3; ++k) {
            bin = bin * kBins + std::min(kBins - 1, static_cast<int>(c[k] * kBins));
        }
        return bin;
    }

    void Fit(const std::vector<cv::Vec3f>& colours) {
        const int binCount = kBins * kBins * kBins;
        std::vector<double> counts(binCount, 1.0);
        for (const cv::Vec3f& c : colours) {
            counts[Bin(c)] += 1;
        }
        const double total = static_cast<double>(colours.size()) + binCount;
        minusLogDensity.resize(binCount);
        for (int b = 0; b < binCount; ++b) {
            minusLogDensity[b] = -std::log(counts[b] / total * binCount);
        }
    }

    float MinusLogDensity(const cv::Vec3f& c) const {
        return static_cast<float>(minusLogDensity[Bin(c)]);
    }
};

// How the foreground colours are chosen: every pixel inside the band, as in a
// first pass, or only a centred rectangle of half the size, like a later pass
// whose region has settled.
enum class ForegroundSample { Inside, Centre };

Problem BuildProblem(const cv::Mat& image, ForegroundSample sample) {
    const int rows = image.rows;
    const int cols = image.cols;
    std::vector<cv::Vec3f> colours(rows * cols);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
            colours[y * cols + x] = cv::Vec3f(p[0], p[1], p[2]) / 255.0f;
        }
    }
    auto inBand = [&](int y, int x) {
        return y < kBand || x < kBand || y >= rows - kBand || x >= cols - kBand;
    };
    const int offsets[4][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};

    std::vector<cv::Vec3f> foreground, background;
    double sum = 0;
    int pairs = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const cv::Vec3f& c = colours[y * cols + x];
            const bool centre =
                std::abs(y - rows / 2) < rows / 4 && std::abs(x - cols / 2) < cols / 4;
            if (inBand(y, x)) {
                background.push_back(c);
            } else if (sample == ForegroundSample::Inside || centre) {
                foreground.push_back(c);
            }
            for (const auto& o : offsets) {
                const int ny = y + o[0], nx = x + o[1];
                if (ny >= 0 && nx >= 0 && nx < cols) {
                    const cv::Vec3f d = c - colours[ny * cols + nx];
                    sum += d.dot(d);
                    ++pairs;
                }
            }
        }
    }
    ColourHistogram foregroundModel, backgroundModel;
    foregroundModel.Fit(foreground);
    backgroundModel.Fit(background);
    const float beta = static_cast<float>(1 / (2 * sum / pairs));

    Problem problem;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const cv::Vec3f& c = colours[y * cols + x];
            if (inBand(y, x)) {
                problem.source.push_back(0);
                problem.sink.push_back(kHardCapacity);
            } else {
                problem.source.push_back(backgroundModel.MinusLogDensity(c));
                problem.sink.push_back(foregroundModel.MinusLogDensity(c));
            }
        }
    }
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            for (const auto& o : offsets) {
                const int ny = y + o[0], nx = x + o[1];
                if (ny >= 0 && nx >= 0 && nx < cols) {
                    const cv::Vec3f d = colours[y * cols + x] - colours[ny * cols + nx];
                    const float w = kLambda * std::exp(-beta * d.dot(d)) /
                                    std::sqrt(static_cast<float>(o[0] * o[0] + o[1] * o[1]));
                    problem.edges.push_back({y * cols + x, ny * cols + nx, w, w});
                }
            }
        }
    }
    return problem;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct FlowGraphRun {
    double flow;
    double seconds;       // MaxFlow only
    double totalSeconds;  // construction and MaxFlow
    std::vector<bool> inSource;
};

FlowGraphRun RunFlowGraph(const Problem& problem) {
    const auto built = std::chrono::steady_clock::now();
    FlowGraph graph;
    const auto nodes = reference_flow::LoadProblem(graph, problem);
    const auto start = std::chrono::steady_clock::now();
    FlowGraphRun run;
    run.flow = graph.MaxFlow();
    run.seconds = Seconds(start);
    run.totalSeconds = Seconds(built);
    run.inSource = reference_flow::SourceSide(graph, nodes);
    return run;
}

// The problem on a grid graph of the given width: every edge joins two
// 8-neighbours, and is given from its lower (on equal rows, its left) node.
// Seconds, construction included, and the flow.
double RunGridFlow(const Problem& problem, int width, float& flow) {
    const auto start = std::chrono::steady_clock::now();
    const int n = problem.NodeCount();
    GridFlowGraph graph(width, n / width);
    for (const Edge& e : problem.edges) {
        int from = e.from, to = e.to;
        float capacity = static_cast<float>(e.capacity);
        float reverse = static_cast<float>(e.reverseCapacity);
        if (to < from) {
            std::swap(from, to);
            std::swap(capacity, reverse);
        }
        const int delta = to - from;
        const GridDirection direction = delta == 1           ? GridRight
                                        : delta == width     ? GridUp
                                        : delta == width + 1 ? GridUpRight
                                                             : GridUpLeft;
        graph.SetEdge(static_cast<uint32_t>(from), direction, capacity, reverse);
    }
    graph.SetAllTerminalWeights([&](uint32_t i, float& s, float& t) {
        s = static_cast<float>(problem.source[i]);
        t = static_cast<float>(problem.sink[i]);
    });
    flow = graph.MaxFlow();
    return Seconds(start);
}

// Boost's graph with the single-precision capacities the flow graph sees: two
// terminal vertices, an arc from the source or to the sink for the difference
// of a node's terminal weights (their minimum goes straight into the flow, as
// in FlowGraph), each arc paired with its reverse.
namespace boost_flow {

using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
struct VertexData {
    boost::default_color_type colour;
    long distance;
    Traits::edge_descriptor predecessor;
};
struct EdgeData {
    float capacity;
    float residual;
    Traits::edge_descriptor reverse;
};
using Graph =
    boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, VertexData, EdgeData>;

void AddPair(Graph& g, long from, long to, float capacity, float reverseCapacity) {
    const auto forward = boost::add_edge(from, to, g).first;
    const auto backward = boost::add_edge(to, from, g).first;
    g[forward].capacity = capacity;
    g[backward].capacity = reverseCapacity;
    g[forward].reverse = backward;
    g[backward].reverse = forward;
}

// Total seconds, construction included, and the flow.
double Run(const Problem& problem, double& flow) {
    const auto start = std::chrono::steady_clock::now();
    const long n = problem.NodeCount();
    const long source = n, sink = n + 1;
    Graph g(n + 2);
    float offset = 0;
    for (long i = 0; i < n; ++i) {
        const float s = static_cast<float>(problem.source[i]);
        const float t = static_cast<float>(problem.sink[i]);
        offset += s < t ? s : t;
        const float d = s - t;
        if (d > 0) AddPair(g, source, i, d, 0);
        if (d < 0) AddPair(g, i, sink, -d, 0);
    }
    for (const Edge& e : problem.edges) {
        AddPair(g, e.from, e.to, static_cast<float>(e.capacity),
                static_cast<float>(e.reverseCapacity));
    }
    const float pushed = boost::boykov_kolmogorov_max_flow(
        g, boost::get(&EdgeData::capacity, g), boost::get(&EdgeData::residual, g),
        boost::get(&EdgeData::reverse, g), boost::get(&VertexData::predecessor, g),
        boost::get(&VertexData::colour, g), boost::get(&VertexData::distance, g),
        boost::get(boost::vertex_index, g), source, sink);
    const double seconds = Seconds(start);
    flow = static_cast<double>(offset) + pushed;
    return seconds;
}

}  // namespace boost_flow

// The graphs of the first two passes of the refinement of one photograph with
// its rough mask, read back from the region cut: the terminal capacity each node
// got (as one weight, the other 0) and the smoothness weights, edges in the
// order the region cut inserts them.
struct GridProblem {
    Problem problem;
    int width;  // of the crop, whose pixels are the nodes
};

std::vector<GridProblem> RegionCutProblems(const cv::Mat& photo, cv::Mat mask) {
    cv::Mat colour;
    cv::resize(photo, colour, mask.size(), 0, 0, cv::INTER_AREA);
    int left, top, right, bottom;
    std::vector<GridProblem> problems;
    if (!PrepareMask(mask, left, top, right, bottom)) return problems;
    const cv::Rect box(left, top, right - left + 1, bottom - top + 1);
    const PixelGrid<Colour> colours = ColoursFromImage(colour(box));
    RegionCut cut(colours);
    cut.Start(mask(box));
    for (int pass = 0; pass < 2; ++pass) {
        cut.LearnAndBuild();
        Problem problem;
        for (FlowGraph::NodeHandle node : cut.nodes.cells) {
            const float d = cut.graph->TerminalCapacity(node);
            problem.source.push_back(d > 0 ? d : 0);
            problem.sink.push_back(d < 0 ? -d : 0);
        }
        const int w = cut.width, h = cut.height;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const NeighbourWeights& n = cut.smoothness(x, y);
                const int i = y * w + x;
                if (y + 1 < h) {
                    if (x > 0) problem.edges.push_back({i, i + w - 1, n.upLeft, n.upLeft});
                    problem.edges.push_back({i, i + w, n.up, n.up});
                    if (x + 1 < w) problem.edges.push_back({i, i + w + 1, n.upRight, n.upRight});
                }
                if (x + 1 < w) problem.edges.push_back({i, i + 1, n.right, n.right});
            }
        }
        problems.push_back({std::move(problem), cut.width});
        cut.graph->MaxFlow();
        cut.UpdateLabels();
    }
    return problems;
}

struct Totals {
    double flowGraph = 0, reference = 0, built = 0, boost = 0, grid = 0;
};

// Times one problem side by side and prints its row.
// gridWidth: the width of the grid the problem's nodes lie on.
void RunProblem(const std::string& label, const Problem& problem, int gridWidth, int repeats,
                bool withReference, Totals& totals) {
    // Each repeat runs all, so that a busy moment hits all.
    FlowGraphRun best = RunFlowGraph(problem);
    double boostFlow = 0;
    double boostSeconds = boost_flow::Run(problem, boostFlow);
    float gridFlow = 0;
    double gridSeconds = RunGridFlow(problem, gridWidth, gridFlow);
    for (int k = 1; k < repeats; ++k) {
        const FlowGraphRun run = RunFlowGraph(problem);
        best.seconds = std::min(best.seconds, run.seconds);
        best.totalSeconds = std::min(best.totalSeconds, run.totalSeconds);
        boostSeconds = std::min(boostSeconds, boost_flow::Run(problem, boostFlow));
        gridSeconds = std::min(gridSeconds, RunGridFlow(problem, gridWidth, gridFlow));
    }
    double referenceFlow = 0;
    double referenceSeconds = 0;
    if (withReference) {
        referenceSeconds = 1e30;
        for (int k = 0; k < 2; ++k) {
            reference_flow::MaxFlowSolver solver(problem);
            const auto start = std::chrono::steady_clock::now();
            referenceFlow = solver.Solve();
            referenceSeconds = std::min(referenceSeconds, Seconds(start));
        }
    }
    totals.flowGraph += best.seconds;
    totals.reference += referenceSeconds;
    totals.built += best.totalSeconds;
    totals.boost += boostSeconds;
    totals.grid += gridSeconds;
    const double cut = reference_flow::CutCapacity(problem, best.inSource);
    const double sourceShare = std::count(best.inSource.begin(), best.inSource.end(), true) /
                               static_cast<double>(problem.NodeCount());
    // Without a reference run its three columns show a dash.
    const std::string referenceColumns =
        withReference ? cv::format("%12.2f", referenceFlow) : cv::format("%12s", "-");
    const std::string referenceTimes =
        withReference
            ? cv::format("%10.2f %6.1f", referenceSeconds * 1e3, referenceSeconds / best.seconds)
            : cv::format("%10s %6s", "-", "-");
    std::printf(
        "%-21s %12.2f %12.2f %s %12.2f %10.2f %8.0f %s %6.1f%% %10.2f %10.2f %8.3f %10.2f %8.3f "
        "%s\n",
        label.c_str(), best.flow, cut, referenceColumns.c_str(), boostFlow, best.seconds * 1e3,
        best.seconds * 1e9 / problem.NodeCount(), referenceTimes.c_str(), 100 * sourceShare,
        best.totalSeconds * 1e3, boostSeconds * 1e3, best.totalSeconds / boostSeconds,
        gridSeconds * 1e3, gridSeconds / boostSeconds,
        static_cast<float>(best.flow) == gridFlow ? "same" : "other");
}

void PrintHeader() {
    std::printf("%-21s %12s %12s %12s %12s %10s %8s %10s %6s %7s %10s %10s %8s %10s %8s %s\n",
                "graph", "flow", "cut", "reference", "Boost flow", "MaxFlow ms", "ns/node",
                "ref ms", "ratio", "source", "FG ms", "Boost ms", "FG/Boost", "grid ms",
                "grid/Boost", "grid flow");
}

void PrintTotals(const char* set, const Totals& totals) {
    if (totals.reference > 0) {
        std::printf("%s: MaxFlow %.2f ms, reference %.2f ms, ratio %.1f\n", set,
                    totals.flowGraph * 1e3, totals.reference * 1e3,
                    totals.reference / totals.flowGraph);
    }
    if (totals.boost > 0) {
        std::printf(
            "%s, construction included: FlowGraph %.2f ms, Boost %.2f ms, FlowGraph / Boost "
            "%.3f; grid graph %.2f ms, grid / Boost %.3f, grid / FlowGraph %.3f\n",
            set, totals.built * 1e3, totals.boost * 1e3, totals.built / totals.boost,
            totals.grid * 1e3, totals.grid / totals.boost, totals.grid / totals.built);
    }
}
}  // namespace

int main() {
    const char* const photos[] = {"astronaut", "chelsea", "coffee", "rocket"};
    const std::string examples = std::string(QUENDA_SOURCE_DIR) + "/examples/";
    const int repeats = 5;
    std::printf(
        "flow: MaxFlow's float result; cut: capacity of its cut summed in double;\n"
        "reference: the plain solver's flow, ratio: reference time / MaxFlow time;\n"
        "source: share of nodes on the source side; FG ms, Boost ms: construction and\n"
        "max flow, best of %d runs each, side by side; FG/Boost: their ratio\n\n",
        repeats);

    std::printf("Region cut graphs: passes 1 and 2 of each photograph with its rough mask\n");
    PrintHeader();
    Totals regionTotals;
    for (const char* name : photos) {
        const cv::Mat photo =
            platform::LoadImage(examples + "photos/" + name + ".jpg", cv::IMREAD_COLOR);
        cv::Mat mask =
            platform::LoadImage(examples + "regions/" + name + "M.jpg", cv::IMREAD_GRAYSCALE);
        if (photo.empty() || mask.empty()) {
            std::printf("%-14s cannot be loaded\n", name);
            continue;
        }
        cv::compare(mask, 50.0, mask, cv::CMP_GE);
        const std::vector<GridProblem> problems = RegionCutProblems(photo, mask);
        for (size_t k = 0; k < problems.size(); ++k) {
            RunProblem(cv::format("%s, pass %zu", name, k + 1), problems[k].problem,
                       problems[k].width, repeats, false, regionTotals);
        }
    }
    PrintTotals("region cut graphs", regionTotals);

    std::printf("\nReference-solver graphs: %d x %d grids (%d nodes)\n", kCols, kRows,
                kCols * kRows);
    PrintHeader();
    Totals gridTotals;
    for (int pass = 0; pass < 8; ++pass) {
        const char* name = photos[pass % 4];
        const ForegroundSample sample =
            pass < 4 ? ForegroundSample::Inside : ForegroundSample::Centre;
        const cv::Mat photo =
            platform::LoadImage(examples + "photos/" + name + ".jpg", cv::IMREAD_COLOR);
        if (photo.cols < kCols || photo.rows < kRows) {
            std::printf("%-14s cannot be loaded or is too small\n", name);
            continue;
        }
        const cv::Rect crop((photo.cols - kCols) / 2, (photo.rows - kRows) / 2, kCols, kRows);
        const Problem problem = BuildProblem(photo(crop), sample);
        RunProblem(
            std::string(name) + (sample == ForegroundSample::Inside ? ", inside" : ", centre"),
            problem, kCols, repeats, true, gridTotals);
    }
    PrintTotals("reference-solver graphs", gridTotals);
    return 0;
}
