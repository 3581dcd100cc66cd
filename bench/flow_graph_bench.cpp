// Times FlowGraph::MaxFlow on graphs shaped like the region cut's: 400 x 300
// crops of the sample photographs, one node per pixel, four edge pairs per
// pixel (up-left, up, up-right, right) with contrast-sensitive weights, a
// background band of hard constraints and, inside it, -ln likelihoods of two
// colour histograms (inside and band), as in a first pass of the region cut. The plain reference
// solver of the tests solves the same graphs in the same run for comparison.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/image_file.h"
#include "refine/flow_graph.h"
#include "tests/refine/flow_graph_problem.h"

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
    double seconds;  // MaxFlow only
    std::vector<bool> inSource;
};

FlowGraphRun RunFlowGraph(const Problem& problem) {
    FlowGraph graph;
    const auto nodes = reference_flow::LoadProblem(graph, problem);
    const auto start = std::chrono::steady_clock::now();
    FlowGraphRun run;
    run.flow = graph.MaxFlow();
    run.seconds = Seconds(start);
    run.inSource = reference_flow::SourceSide(graph, nodes);
    return run;
}

}  // namespace

int main() {
    const char* const photos[] = {"astronaut.jpg", "chelsea.jpg", "coffee.jpg", "rocket.jpg"};
    const int repeats = 5;
    std::printf("MaxFlow on %d x %d grids (%d nodes), best of %d runs\n", kCols, kRows,
                kCols * kRows, repeats);
    std::printf(
        "flow: MaxFlow's float result; cut: capacity of its cut summed in double;\n"
        "ratio: reference time / MaxFlow time; source: share of nodes on the source side\n");
    std::printf("%-21s %12s %12s %12s %10s %8s %10s %6s %7s\n", "photo, foreground", "flow", "cut",
                "reference", "MaxFlow ms", "ns/node", "ref ms", "ratio", "source");
    double totalFlowGraph = 0, totalReference = 0;
    for (int pass = 0; pass < 8; ++pass) {
        const char* name = photos[pass % 4];
        const ForegroundSample sample =
            pass < 4 ? ForegroundSample::Inside : ForegroundSample::Centre;
        const cv::Mat photo = platform::LoadImage(
            std::string(QUENDA_SOURCE_DIR) + "/examples/photos/" + name, cv::IMREAD_COLOR);
        if (photo.cols < kCols || photo.rows < kRows) {
            std::printf("%-14s cannot be loaded or is too small\n", name);
            continue;
        }
        const cv::Rect crop((photo.cols - kCols) / 2, (photo.rows - kRows) / 2, kCols, kRows);
        const Problem problem = BuildProblem(photo(crop), sample);

        FlowGraphRun best = RunFlowGraph(problem);
        for (int k = 1; k < repeats; ++k) {
            const FlowGraphRun run = RunFlowGraph(problem);
            best.seconds = std::min(best.seconds, run.seconds);
        }
        double referenceFlow = 0;
        double referenceSeconds = 1e30;
        for (int k = 0; k < 2; ++k) {
            reference_flow::MaxFlowSolver solver(problem);
            const auto start = std::chrono::steady_clock::now();
            referenceFlow = solver.Solve();
            referenceSeconds = std::min(referenceSeconds, Seconds(start));
        }
        totalFlowGraph += best.seconds;
        totalReference += referenceSeconds;
        const double cut = reference_flow::CutCapacity(problem, best.inSource);
        const double sourceShare = std::count(best.inSource.begin(), best.inSource.end(), true) /
                                   static_cast<double>(problem.NodeCount());
        const std::string label =
            std::string(name) + (sample == ForegroundSample::Inside ? ", inside" : ", centre");
        std::printf("%-21s %12.2f %12.2f %12.2f %10.2f %8.0f %10.2f %6.1f %6.1f%%\n", label.c_str(),
                    best.flow, cut, referenceFlow, best.seconds * 1e3,
                    best.seconds * 1e9 / problem.NodeCount(), referenceSeconds * 1e3,
                    referenceSeconds / best.seconds, 100 * sourceShare);
    }
    if (totalFlowGraph > 0) {
        std::printf("all graphs: MaxFlow %.2f ms, reference %.2f ms, ratio %.1f\n",
                    totalFlowGraph * 1e3, totalReference * 1e3, totalReference / totalFlowGraph);
    }
    return 0;
}
