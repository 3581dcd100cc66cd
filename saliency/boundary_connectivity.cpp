#include "saliency/boundary_connectivity.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <queue>
#include <utility>
#include <vector>

namespace stages {

namespace {

// The paper's parameters (saliency/boundary_connectivity.h holds the table).
constexpr double kColourSigma = 10.0;
constexpr double kConnectivitySigma = 1.0;
constexpr double kSmoothnessFloor = 0.1;
// Geodesic paths longer than this many colour scales add a similarity below
// 0.0004; the search stops there.
constexpr double kGeodesicReach = 4.0;

struct Region {
    cv::Vec3d colour;  // mean Lab
    double cue = 0;    // mean foreground cue
    int pixels = 0;
    bool onFrame = false;
};

struct Edge {
    int to;
    double weight;
};

double ColourDistance(const Region& a, const Region& b) { return cv::norm(a.colour - b.colour); }

// Each region's mean colour, centre and value of a per-pixel field, its pixel
// count, whether it holds a pixel of the mask, and which regions touch
// (4-neighbours).
std::vector<Region> CollectRegions(const cv::Mat& lab, const cv::Mat& labels32S, int n,
                                   const cv::Mat& field32F, const cv::Mat& mask8U,
                                   std::vector<std::vector<char>>& touching) {
    std::vector<Region> regions(static_cast<size_t>(n));
    touching.assign(static_cast<size_t>(n), std::vector<char>(static_cast<size_t>(n), 0));
    for (int y = 0; y < lab.rows; ++y)
        for (int x = 0; x < lab.cols; ++x) {
            const int i = labels32S.at<int>(y, x) - 1;
            Region& r = regions[static_cast<size_t>(i)];
            const cv::Vec3f& colour = lab.at<cv::Vec3f>(y, x);
            r.colour += cv::Vec3d(colour[0], colour[1], colour[2]);
            r.cue += field32F.at<float>(y, x);
            ++r.pixels;
            r.onFrame = r.onFrame || mask8U.at<unsigned char>(y, x) != 0;
            for (const cv::Point next : {cv::Point(x + 1, y), cv::Point(x, y + 1)}) {
                if (next.x >= lab.cols || next.y >= lab.rows) continue;
                const int j = labels32S.at<int>(next) - 1;
                if (j != i)
                    touching[static_cast<size_t>(i)][static_cast<size_t>(j)] =
                        touching[static_cast<size_t>(j)][static_cast<size_t>(i)] = 1;
            }
        }
    for (Region& r : regions)
        if (r.pixels > 0) {
            r.colour /= r.pixels;
            r.cue /= r.pixels;
        }
    return regions;
}

// The geodesic distance (the cheapest sum of colour distances over a path)
// from one region to every region within the search's reach; the rest stay
// at infinity. Dijkstra's search.
void GeodesicDistances(int source, const std::vector<std::vector<Edge>>& graph,
                       std::vector<double>& distance) {
    const double reach = kGeodesicReach * kColourSigma;
    std::fill(distance.begin(), distance.end(), std::numeric_limits<double>::infinity());
    using Entry = std::pair<double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    distance[static_cast<size_t>(source)] = 0;
    queue.emplace(0.0, source);
    while (!queue.empty()) {
        const auto [d, node] = queue.top();
        queue.pop();
        if (d > distance[static_cast<size_t>(node)]) continue;
        for (const Edge& e : graph[static_cast<size_t>(node)]) {
            const double next = d + e.weight;
            if (next > reach || next >= distance[static_cast<size_t>(e.to)]) continue;
            distance[static_cast<size_t>(e.to)] = next;
            queue.emplace(next, e.to);
        }
    }
}

}  // namespace

cv::Mat BoundaryConnectivitySaliency(const cv::Mat& lab, const cv::Mat& labels32S, int regionCount,
                                     const cv::Mat& cue32F, const cv::Mat& frame8U) {
    const int n = regionCount;
    std::vector<std::vector<char>> touching;
    const std::vector<Region> regions =
        CollectRegions(lab, labels32S, n, cue32F, frame8U, touching);
    double cueHigh = 0, cueLow = std::numeric_limits<double>::infinity();
    for (const Region& r : regions)
        if (r.pixels > 0) {
            cueHigh = std::max(cueHigh, r.cue);
            cueLow = std::min(cueLow, r.cue);
        }

    // The geodesic graph joins touching regions, and every two regions on the
    // frame, by their colour distance; the smoothing joins touching regions
    // only, the more the closer their colours.
    std::vector<std::vector<Edge>> graph(static_cast<size_t>(n)), neighbours(graph.size());
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const Region &a = regions[static_cast<size_t>(i)], &b = regions[static_cast<size_t>(j)];
            const bool touch = touching[static_cast<size_t>(i)][static_cast<size_t>(j)] != 0;
            if (!touch && !(a.onFrame && b.onFrame)) continue;
            const double d = ColourDistance(a, b);
            graph[static_cast<size_t>(i)].push_back({j, d});
            graph[static_cast<size_t>(j)].push_back({i, d});
            if (!touch) continue;
            const double w =
                std::exp(-d * d / (2 * kColourSigma * kColourSigma)) + kSmoothnessFloor;
            neighbours[static_cast<size_t>(i)].push_back({j, w});
            neighbours[static_cast<size_t>(j)].push_back({i, w});
        }

    // Boundary connectivity: the frame a region reaches through similar
    // colours against the square root of all it so reaches; the background
    // weight grows with it. The foreground weight is the cue, stretched over
    // the regions' range.
    std::vector<double> diagonal(static_cast<size_t>(n)), foreground(diagonal.size());
    std::vector<double> distance(diagonal.size());
    for (int i = 0; i < n; ++i) {
        GeodesicDistances(i, graph, distance);
        double area = 0, frameLength = 0;
        for (int j = 0; j < n; ++j) {
            const double d = distance[static_cast<size_t>(j)];
            const double similar = std::exp(-d * d / (2 * kColourSigma * kColourSigma));
            area += similar;
            if (regions[static_cast<size_t>(j)].onFrame) frameLength += similar;
        }
        const double connectivity = frameLength / std::sqrt(area);
        const double background = 1.0 - std::exp(-connectivity * connectivity /
                                                 (2 * kConnectivitySigma * kConnectivitySigma));
        foreground[static_cast<size_t>(i)] =
            cueHigh > cueLow ? (regions[static_cast<size_t>(i)].cue - cueLow) / (cueHigh - cueLow)
                             : 0.0;
        diagonal[static_cast<size_t>(i)] = background + foreground[static_cast<size_t>(i)] + 1e-9;
    }
    // Least squares: the background weight pulls a region's saliency to 0, the
    // foreground weight to 1, and neighbours of similar colour towards each other.
    // The system is (diag(background + foreground) + L) s = foreground, L the
    // graph Laplacian of the smoothness weights: symmetric positive definite.
    cv::Mat system = cv::Mat::diag(cv::Mat(diagonal)), saliency(foreground, true);
    for (int i = 0; i < n; ++i)
        for (const Edge& e : neighbours[static_cast<size_t>(i)]) {
            system.at<double>(i, i) += e.weight;
            system.at<double>(i, e.to) -= e.weight;
        }
    cv::solve(system, cv::Mat(foreground), saliency, cv::DECOMP_CHOLESKY);

    cv::Mat map(lab.size(), CV_32F);
    for (int y = 0; y < map.rows; ++y) {
        const int* label = labels32S.ptr<int>(y);
        float* out = map.ptr<float>(y);
        for (int x = 0; x < map.cols; ++x)
            out[x] = static_cast<float>(std::clamp(saliency.at<double>(label[x] - 1), 0.0, 1.0));
    }
    return map;
}

}  // namespace stages
