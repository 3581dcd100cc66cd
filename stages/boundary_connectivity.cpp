#include "stages/boundary_connectivity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <queue>
#include <utility>
#include <vector>

namespace stages {

namespace {

// Colour scale (Lab units) of the geodesic similarity and of the smoothing.
constexpr double kColourSigma = 10.0;
// Geodesic paths longer than this many colour scales add nothing worth
// counting (a similarity below 0.0004); the search stops there.
constexpr double kGeodesicReach = 4.0;
// ColourSpread keeps the likeness of every two regions in a table up to this
// many regions (8 MB).
constexpr size_t kLikenessTableRegions = 1024;
// Scale of the boundary connectivity in the background weight.
constexpr double kConnectivitySigma = 1.0;
// Colour scale (Lab units) of the colour spread: regions within about this
// distance count as one colour.
constexpr double kSpreadSigma = 25.0;
// The object core of CoreLead: regions whose map reaches this share of the
// highest region's, and whose colour is spread no wider than this (scaled
// spread), so that background seen inside the object is not taken for it.
constexpr double kCoreLevel = 0.7;
constexpr double kCoreSpread = 0.3;
// Steps between neighbouring regions cost their colour distance less this
// (Lab units), so that the small steps across a texture, fur or grain, cost
// nothing and a path pays only for edges.
constexpr double kStepTolerance = 6.0;
// The body below the object (BodyBelowTheObject): neighbouring regions whose
// colours differ by at most kPieceStep Lab units make one piece; the piece
// under the bottom of the frame counts as the object's body where it holds at
// least kBodyBottom of the bottom row, meets the object's core (the regions at
// kCoreLevel of the map's highest) along at least kBodyCore of the core's
// outline, and where it meets the rest of the background the colour steps
// average at least kBodySetOff.
constexpr double kPieceStep = 10.0;
constexpr double kBodyBottom = 0.75;
constexpr double kBodyCore = 0.1;
constexpr double kBodySetOff = 40.0;
// Floor of the smoothness weight between neighbouring regions.
constexpr double kSmoothnessFloor = 0.1;
// Conjugate gradients: stop when the residual is this small, or after so many steps.
constexpr double kSolveTolerance = 1e-6;
constexpr int kSolveSteps = 1000;

struct Region {
    cv::Vec3d colour;  // mean Lab
    cv::Point2d centre;
    double cue = 0;  // mean foreground cue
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
    const int rows = lab.rows, cols = lab.cols;
    std::vector<Region> regions(static_cast<size_t>(n));
    touching.assign(static_cast<size_t>(n), std::vector<char>(static_cast<size_t>(n), 0));
    for (int y = 0; y < rows; ++y) {
        const int* label = labels32S.ptr<int>(y);
        const int* below = y + 1 < rows ? labels32S.ptr<int>(y + 1) : nullptr;
        const cv::Vec3f* colour = lab.ptr<cv::Vec3f>(y);
        const float* field = field32F.ptr<float>(y);
        const unsigned char* mask = mask8U.ptr<unsigned char>(y);
        // A run of one region along the row is summed in registers, pixel by
        // pixel onto the region's totals, so the sums are those of one pixel
        // at a time.
        for (int x = 0; x < cols;) {
            const int i = label[x] - 1;
            Region& r = regions[static_cast<size_t>(i)];
            cv::Vec3d colourSum = r.colour;
            cv::Point2d centreSum = r.centre;
            double cueSum = r.cue;
            int pixels = r.pixels;
            bool onFrame = r.onFrame;
            std::vector<char>& touchingI = touching[static_cast<size_t>(i)];
            for (; x < cols && label[x] - 1 == i; ++x) {
                colourSum += cv::Vec3d(colour[x][0], colour[x][1], colour[x][2]);
                centreSum += cv::Point2d(x, y);
                cueSum += field[x];
                ++pixels;
                if (mask[x] != 0) onFrame = true;
                const int right = x + 1 < cols ? label[x + 1] - 1 : i;
                const int down = below != nullptr ? below[x] - 1 : i;
                for (const int j : {right, down})
                    if (j != i)
                        touchingI[static_cast<size_t>(j)] =
                            touching[static_cast<size_t>(j)][static_cast<size_t>(i)] = 1;
            }
            r.colour = colourSum;
            r.centre = centreSum;
            r.cue = cueSum;
            r.pixels = pixels;
            r.onFrame = onFrame;
        }
    }
    for (Region& r : regions)
        if (r.pixels > 0) {
            r.colour /= r.pixels;
            r.centre /= r.pixels;
            r.cue /= r.pixels;
        }
    return regions;
}

// An edge of the geodesic graph: its weight, the region it leads to, and its
// place in the list of its region as the graph was made.
struct GeodesicEdge {
    double weight;
    int to;
    int place;
};

// The open regions of a geodesic search, cheapest first and, at one cost, by
// region number: a binary heap that holds each region once, at its cost so
// far, and knows where, so that a cheaper path moves a region up rather than
// adding it a second time. An entry is one number, the cost's bits (a cost is
// never negative, and the bits of such doubles sort as the doubles do) above
// the region's, so that the cheaper child is chosen without a branch. No two
// entries are equal, so the order the regions come out in is the one of their
// costs and numbers alone.
class SearchQueue {
  public:
    explicit SearchQueue(int regionCount) : place_(static_cast<size_t>(regionCount), -1) {}
    bool Empty() const { return heap_.empty(); }
    // Adds the region at this cost, or lowers its cost to it.
    void Lower(int region, double cost) {
        int i = place_[static_cast<size_t>(region)];
        if (i < 0) {
            i = static_cast<int>(heap_.size());
            heap_.push_back(0);
        }
        Up(i, MakeEntry(cost, region));
    }
    // Takes out the cheapest region, with its cost.
    std::pair<double, int> Pop() {
        const Entry top = heap_.front();
        place_[static_cast<size_t>(Region(top))] = -1;
        const Entry last = heap_.back();
        heap_.pop_back();
        if (!heap_.empty()) Down(last);
        double cost;
        const uint64_t bits = static_cast<uint64_t>(top >> 32);
        std::memcpy(&cost, &bits, sizeof cost);
        return {cost, Region(top)};
    }

  private:
    using Entry = unsigned __int128;  // cost's bits, region
    static Entry MakeEntry(double cost, int region) {
        uint64_t bits;
        std::memcpy(&bits, &cost, sizeof bits);
        return static_cast<Entry>(bits) << 32 | static_cast<uint32_t>(region);
    }
    static int Region(Entry entry) { return static_cast<int>(static_cast<uint32_t>(entry)); }
    void Put(int i, Entry entry) {
        heap_[static_cast<size_t>(i)] = entry;
        place_[static_cast<size_t>(Region(entry))] = i;
    }
    void Up(int i, Entry entry) {
        while (i > 0) {
            const int parent = (i - 1) / 2;
            if (!(entry < heap_[static_cast<size_t>(parent)])) break;
            Put(i, heap_[static_cast<size_t>(parent)]);
            i = parent;
        }
        Put(i, entry);
    }
    // Settles the entry from the top down.
    void Down(Entry entry) {
        const int size = static_cast<int>(heap_.size());
        int i = 0;
        for (;;) {
            int child = 2 * i + 1;
            if (child >= size) break;
            if (child + 1 < size)
                child += heap_[static_cast<size_t>(child + 1)] < heap_[static_cast<size_t>(child)];
            if (!(heap_[static_cast<size_t>(child)] < entry)) break;
            Put(i, heap_[static_cast<size_t>(child)]);
            i = child;
        }
        Put(i, entry);
    }
    std::vector<Entry> heap_;
    std::vector<int> place_;
};

// Similarity of one region to each other region through the cheapest colour
// path, exp(-d^2 / 2 sigma^2); 0 beyond the reach of the search. The regions
// reached are listed in the order they were first reached, those reached from
// one region in the order of its edges as the graph was made.
void GeodesicSimilarity(int source, const std::vector<std::vector<GeodesicEdge>>& graph,
                        std::vector<double>& distance, std::vector<int>& reached,
                        SearchQueue& queue, std::vector<std::pair<int, int>>& found) {
    const double reach = kGeodesicReach * kColourSigma;
    for (const int r : reached)
        distance[static_cast<size_t>(r)] = std::numeric_limits<double>::infinity();
    reached.clear();
    distance[static_cast<size_t>(source)] = 0;
    reached.push_back(source);
    queue.Lower(source, 0.0);
    while (!queue.Empty()) {
        const auto [d, node] = queue.Pop();
        found.clear();
        for (const GeodesicEdge& e : graph[static_cast<size_t>(node)]) {
            const double next = d + e.weight;
            if (next > reach) break;
            double& known = distance[static_cast<size_t>(e.to)];
            if (next < known) {
                if (known == std::numeric_limits<double>::infinity())
                    found.emplace_back(e.place, e.to);
                known = next;
                queue.Lower(e.to, next);
            }
        }
        if (found.size() > 1) std::sort(found.begin(), found.end());
        for (const auto& f : found) reached.push_back(f.second);
    }
}

// How widely each region's colour is spread over the picture, scaled to
// [0, 1] over the regions: the spatial standard deviation of the regions'
// centres, each weighed by its pixels and its colour's likeness to the
// region's. Background colours recur all over a picture, an object's stay
// together.
std::vector<double> ColourSpread(const std::vector<Region>& regions) {
    const size_t n = regions.size();
    auto likeness = [&](size_t i, size_t j) {
        const double d = ColourDistance(regions[i], regions[j]);
        return std::exp(-d * d / (2 * kSpreadSigma * kSpreadSigma));
    };
    // Two regions' likeness is the same both ways: while the table of every
    // pair stays small, each pair's is worked out once.
    std::vector<double> table(n <= kLikenessTableRegions ? n * n : 0);
    if (!table.empty())
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i; j < n; ++j) table[i * n + j] = table[j * n + i] = likeness(i, j);
    std::vector<double> spread(n, 0.0), weight(n);
    double low = std::numeric_limits<double>::infinity(), high = 0;
    for (size_t i = 0; i < n; ++i) {
        double total = 0;
        cv::Point2d mean;
        for (size_t j = 0; j < n; ++j) {
            weight[j] = (table.empty() ? likeness(i, j) : table[i * n + j]) * regions[j].pixels;
            total += weight[j];
            mean += weight[j] * regions[j].centre;
        }
        if (total <= 0) continue;
        mean *= 1.0 / total;
        double variance = 0;
        for (size_t j = 0; j < n; ++j) {
            const cv::Point2d d = regions[j].centre - mean;
            variance += weight[j] * d.dot(d);
        }
        spread[i] = std::sqrt(variance / total);
        low = std::min(low, spread[i]);
        high = std::max(high, spread[i]);
    }
    for (double& s : spread) s = high > low ? (s - low) / (high - low) : 0.0;
    return spread;
}

// Cost of the cheapest path over touching regions from any source region to
// each region, a step costing the colour distance less the tolerance.
std::vector<double> PathCost(const std::vector<Region>& regions,
                             const std::vector<std::vector<int>>& touching,
                             const std::vector<int>& sources, double tolerance) {
    std::vector<double> cost(regions.size(), std::numeric_limits<double>::infinity());
    using Entry = std::pair<double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (const int i : sources) {
        cost[static_cast<size_t>(i)] = 0;
        queue.emplace(0.0, i);
    }
    while (!queue.empty()) {
        const auto [c, node] = queue.top();
        queue.pop();
        if (c > cost[static_cast<size_t>(node)]) continue;
        for (const int j : touching[static_cast<size_t>(node)]) {
            const double step = std::max(0.0, ColourDistance(regions[static_cast<size_t>(node)],
                                                             regions[static_cast<size_t>(j)]) -
                                                  tolerance);
            if (c + step < cost[static_cast<size_t>(j)]) {
                cost[static_cast<size_t>(j)] = c + step;
                queue.emplace(c + step, j);
            }
        }
    }
    return cost;
}

// The regions of a partition with the mean of a per-pixel field, whether each
// holds a pixel of the mask, and the lists of regions each touches.
std::vector<Region> RegionsWithNeighbours(const cv::Mat& lab, const cv::Mat& labels32S, int n,
                                          const cv::Mat& field32F, const cv::Mat& mask8U,
                                          std::vector<std::vector<int>>& touching) {
    std::vector<std::vector<char>> touchingMatrix;
    std::vector<Region> regions =
        CollectRegions(lab, labels32S, n, field32F, mask8U, touchingMatrix);
    touching.assign(static_cast<size_t>(n), {});
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (touchingMatrix[static_cast<size_t>(i)][static_cast<size_t>(j)] != 0)
                touching[static_cast<size_t>(i)].push_back(j);
    return regions;
}

// Solves A s = b for the symmetric positive definite A = diag + L, where L is
// the weighted graph Laplacian of the neighbour list, by conjugate gradients
// with a diagonal preconditioner.
std::vector<double> SolveSmoothing(const std::vector<double>& diagonal,
                                   const std::vector<std::vector<Edge>>& neighbours,
                                   const std::vector<double>& right) {
    const size_t n = diagonal.size();
    std::vector<double> full(diagonal);
    for (size_t i = 0; i < n; ++i)
        for (const Edge& e : neighbours[i]) full[i] += e.weight;
    auto multiply = [&](const std::vector<double>& v, std::vector<double>& out) {
        for (size_t i = 0; i < n; ++i) {
            double sum = full[i] * v[i];
            for (const Edge& e : neighbours[i]) sum -= e.weight * v[static_cast<size_t>(e.to)];
            out[i] = sum;
        }
    };
    std::vector<double> s(n, 0.0), r(right), z(n), p(n), q(n);
    double normRight = 0;
    for (double v : right) normRight += v * v;
    if (normRight == 0) return s;
    for (size_t i = 0; i < n; ++i) z[i] = r[i] / full[i];
    p = z;
    double rz = 0;
    for (size_t i = 0; i < n; ++i) rz += r[i] * z[i];
    for (int step = 0; step < kSolveSteps; ++step) {
        multiply(p, q);
        double pq = 0;
        for (size_t i = 0; i < n; ++i) pq += p[i] * q[i];
        if (pq <= 0) break;
        const double alpha = rz / pq;
        double residual = 0;
        for (size_t i = 0; i < n; ++i) {
            s[i] += alpha * p[i];
            r[i] -= alpha * q[i];
            residual += r[i] * r[i];
        }
        if (residual <= kSolveTolerance * kSolveTolerance * normRight) break;
        double rzNext = 0;
        for (size_t i = 0; i < n; ++i) {
            z[i] = r[i] / full[i];
            rzNext += r[i] * z[i];
        }
        for (size_t i = 0; i < n; ++i) p[i] = z[i] + (rzNext / rz) * p[i];
        rz = rzNext;
    }
    return s;
}

}  // namespace

cv::Mat BoundaryConnectivitySaliency(const cv::Mat& lab, const cv::Mat& labels32S, int regionCount,
                                     const cv::Mat& cue32F, const cv::Mat& backgroundFrame8U,
                                     double stepTolerance) {
    const int rows = lab.rows, cols = lab.cols;
    const int n = regionCount;

    std::vector<std::vector<char>> touching;
    std::vector<Region> regions =
        CollectRegions(lab, labels32S, n, cue32F, backgroundFrame8U, touching);
    double cueHigh = 0, cueLow = std::numeric_limits<double>::infinity();
    for (const Region& r : regions)
        if (r.pixels > 0) {
            cueHigh = std::max(cueHigh, r.cue);
            cueLow = std::min(cueLow, r.cue);
        }

    // The geodesic graph: touching regions, and every two regions on the frame,
    // which counts as one; edges weigh the colour distance less the step
    // tolerance. The smoothing joins touching regions only, the more the
    // closer their colours.
    std::vector<std::vector<GeodesicEdge>> graph(static_cast<size_t>(n));
    std::vector<std::vector<Edge>> neighbours(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const Region &a = regions[static_cast<size_t>(i)], &b = regions[static_cast<size_t>(j)];
            const bool touch = touching[static_cast<size_t>(i)][static_cast<size_t>(j)] != 0;
            if (!touch && !(a.onFrame && b.onFrame)) continue;
            const double d = ColourDistance(a, b);
            const double step = std::max(0.0, d - stepTolerance);
            graph[static_cast<size_t>(i)].push_back(
                {step, j, static_cast<int>(graph[static_cast<size_t>(i)].size())});
            graph[static_cast<size_t>(j)].push_back(
                {step, i, static_cast<int>(graph[static_cast<size_t>(j)].size())});
            if (!touch) continue;
            const double w =
                std::exp(-d * d / (2 * kColourSigma * kColourSigma)) + kSmoothnessFloor;
            neighbours[static_cast<size_t>(i)].push_back({j, w});
            neighbours[static_cast<size_t>(j)].push_back({i, w});
        }

    // Boundary connectivity: the frame a region reaches through similar
    // colours, against the square root of all it so reaches; high for
    // background, which spreads along the frame.
    std::vector<double> background(static_cast<size_t>(n), 0.0), foreground(static_cast<size_t>(n));
    std::vector<double> distance(static_cast<size_t>(n), std::numeric_limits<double>::infinity());
    // Each list sorted by weight, so that a search stops in it at the first
    // edge that leads beyond its reach.
    for (std::vector<GeodesicEdge>& edges : graph)
        std::sort(edges.begin(), edges.end(),
                  [](const GeodesicEdge& a, const GeodesicEdge& b) { return a.weight < b.weight; });
    std::vector<int> reached;
    SearchQueue queue(n);
    std::vector<std::pair<int, int>> found;
    for (int i = 0; i < n; ++i) {
        GeodesicSimilarity(i, graph, distance, reached, queue, found);
        double area = 0, frameLength = 0;
        for (const int j : reached) {
            const double d = distance[static_cast<size_t>(j)];
            const double similar = std::exp(-d * d / (2 * kColourSigma * kColourSigma));
            area += similar;
            if (regions[static_cast<size_t>(j)].onFrame) frameLength += similar;
        }
        const double connectivity = frameLength / std::sqrt(area);
        background[static_cast<size_t>(i)] =
            1.0 -
            std::exp(-connectivity * connectivity / (2 * kConnectivitySigma * kConnectivitySigma));
        // The cue stretched over the regions' range, so that the background's
        // share of it weighs little.
        const double stretched =
            cueHigh > cueLow ? (regions[static_cast<size_t>(i)].cue - cueLow) / (cueHigh - cueLow)
                             : 0.0;
        foreground[static_cast<size_t>(i)] = stretched;
    }
    // The object term is weakened where the region's colour is spread widely
    // (background seen between and around the object), then scaled back to a
    // peak of 1.
    const std::vector<double> spread = ColourSpread(regions);
    double peak = 0;
    for (size_t i = 0; i < foreground.size(); ++i) {
        foreground[i] *= std::sqrt(1.0 - spread[i]);
        peak = std::max(peak, foreground[i]);
    }
    if (peak > 0)
        for (double& f : foreground) f /= peak;

    // Least squares: the background weight pulls a region's saliency to 0, the
    // foreground cue to 1, and neighbours of similar colour towards each other.
    std::vector<double> diagonal(static_cast<size_t>(n));
    for (size_t i = 0; i < diagonal.size(); ++i) diagonal[i] = background[i] + foreground[i] + 1e-9;
    const std::vector<double> saliency = SolveSmoothing(diagonal, neighbours, foreground);

    cv::Mat map(rows, cols, CV_32F);
    for (int y = 0; y < rows; ++y) {
        const int* label = labels32S.ptr<int>(y);
        float* out = map.ptr<float>(y);
        for (int x = 0; x < cols; ++x)
            out[x] = static_cast<float>(
                std::clamp(saliency[static_cast<size_t>(label[x] - 1)], 0.0, 1.0));
    }
    return map;
}

cv::Mat CoreLead(const cv::Mat& lab, const cv::Mat& labels32S, int regionCount,
                 const cv::Mat& map32F, const cv::Mat& backgroundSeeds8U) {
    const int n = regionCount;
    std::vector<std::vector<int>> touching;
    const std::vector<Region> regions =
        RegionsWithNeighbours(lab, labels32S, n, map32F, backgroundSeeds8U, touching);

    double mapHigh = 0;
    for (const Region& r : regions) mapHigh = std::max(mapHigh, r.cue);
    const std::vector<double> spread = ColourSpread(regions);
    std::vector<int> core, background;
    for (int i = 0; i < n; ++i) {
        const Region& r = regions[static_cast<size_t>(i)];
        if (r.pixels == 0) continue;
        if (r.cue >= kCoreLevel * mapHigh && spread[static_cast<size_t>(i)] <= kCoreSpread)
            core.push_back(i);
        if (r.onFrame) background.push_back(i);
    }
    if (mapHigh <= 0 || core.empty() || background.empty()) return cv::Mat();
    const std::vector<double> toCore = PathCost(regions, touching, core, kStepTolerance);
    const std::vector<double> toBackground =
        PathCost(regions, touching, background, kStepTolerance);

    cv::Mat lead(lab.size(), CV_32F);
    for (int y = 0; y < lab.rows; ++y) {
        const int* label = labels32S.ptr<int>(y);
        float* out = lead.ptr<float>(y);
        for (int x = 0; x < lab.cols; ++x) {
            const size_t i = static_cast<size_t>(label[x] - 1);
            out[x] = static_cast<float>(toCore[i] - toBackground[i]);
        }
    }
    return lead;
}

double FrameJoinedShare(const cv::Mat& lab, const cv::Mat& labels32S, int regionCount,
                        const cv::Mat& map32F, const cv::Mat& backgroundFrame8U,
                        double stepTolerance, double reach) {
    const int n = regionCount;
    std::vector<std::vector<int>> touching;
    const std::vector<Region> regions =
        RegionsWithNeighbours(lab, labels32S, n, map32F, backgroundFrame8U, touching);
    std::vector<int> frame;
    double total = 0;
    for (int i = 0; i < n; ++i) {
        const Region& r = regions[static_cast<size_t>(i)];
        if (r.pixels > 0 && r.onFrame) frame.push_back(i);
        total += r.cue * r.pixels;
    }
    if (frame.empty() || total <= 0) return 0.0;
    const std::vector<double> cost = PathCost(regions, touching, frame, stepTolerance);
    double joined = 0;
    for (int i = 0; i < n; ++i)
        if (cost[static_cast<size_t>(i)] <= reach)
            joined += regions[static_cast<size_t>(i)].cue * regions[static_cast<size_t>(i)].pixels;
    return joined / total;
}

cv::Mat BodyBelowTheObject(const cv::Mat& lab, const cv::Mat& labels32S, int regionCount,
                           const cv::Mat& map32F, double objectLevel) {
    const int rows = lab.rows, cols = lab.cols, n = regionCount;
    cv::Mat bottomRow = cv::Mat::zeros(rows, cols, CV_8U);
    bottomRow.row(rows - 1).setTo(255);
    std::vector<std::vector<int>> touching;
    const std::vector<Region> regions =
        RegionsWithNeighbours(lab, labels32S, n, map32F, bottomRow, touching);
    double mapHigh = 0;
    for (const Region& r : regions) mapHigh = std::max(mapHigh, r.cue);
    std::vector<char> object(static_cast<size_t>(n)), core(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        object[static_cast<size_t>(i)] = regions[static_cast<size_t>(i)].cue >= objectLevel;
        core[static_cast<size_t>(i)] = regions[static_cast<size_t>(i)].cue >= kCoreLevel * mapHigh;
    }

    // The pieces: the regions outside the object joined by small colour steps.
    std::vector<int> piece(static_cast<size_t>(n), -1);
    int pieces = 0;
    for (int start = 0; start < n; ++start) {
        if (object[static_cast<size_t>(start)] || piece[static_cast<size_t>(start)] >= 0) continue;
        std::vector<int> stack{start};
        piece[static_cast<size_t>(start)] = pieces;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            for (const int j : touching[static_cast<size_t>(i)])
                if (!object[static_cast<size_t>(j)] && piece[static_cast<size_t>(j)] < 0 &&
                    ColourDistance(regions[static_cast<size_t>(i)],
                                   regions[static_cast<size_t>(j)]) <= kPieceStep) {
                    piece[static_cast<size_t>(j)] = pieces;
                    stack.push_back(j);
                }
        }
        ++pieces;
    }
    if (pieces == 0) return cv::Mat();

    // The piece under most of the bottom row; the core's outline and how much
    // of it that piece holds; where that piece meets other pieces, and the
    // colour steps there.
    std::vector<int> bottomCount(static_cast<size_t>(pieces), 0);
    for (int x = 0; x < cols; ++x) {
        const int p = piece[static_cast<size_t>(labels32S.at<int>(rows - 1, x) - 1)];
        if (p >= 0) ++bottomCount[static_cast<size_t>(p)];
    }
    const int body = static_cast<int>(std::max_element(bottomCount.begin(), bottomCount.end()) -
                                      bottomCount.begin());
    if (bottomCount[static_cast<size_t>(body)] < kBodyBottom * cols) return cv::Mat();
    double coreOutline = 0, coreOnBody = 0, setOff = 0, setOffSteps = 0;
    auto meet = [&](int i, int j) {
        if (i == j) return;
        const size_t a = static_cast<size_t>(i), b = static_cast<size_t>(j);
        if (core[a] != core[b]) {
            coreOutline += 1;
            if (piece[core[a] != 0 ? b : a] == body) coreOnBody += 1;
        }
        if (object[a] != 0 || object[b] != 0 || piece[a] == piece[b]) return;
        if (piece[a] != body && piece[b] != body) return;
        setOff += 1;
        setOffSteps += ColourDistance(regions[a], regions[b]);
    };
    for (int y = 0; y < rows; ++y) {
        const int* label = labels32S.ptr<int>(y);
        const int* below = y + 1 < rows ? labels32S.ptr<int>(y + 1) : nullptr;
        for (int x = 0; x < cols; ++x) {
            if (x + 1 < cols) meet(label[x] - 1, label[x + 1] - 1);
            if (below != nullptr) meet(label[x] - 1, below[x] - 1);
        }
    }
    if (coreOnBody < kBodyCore * coreOutline || setOff == 0 || setOffSteps < kBodySetOff * setOff)
        return cv::Mat();
    cv::Mat mask(rows, cols, CV_8U);
    for (int y = 0; y < rows; ++y) {
        const int* label = labels32S.ptr<int>(y);
        unsigned char* out = mask.ptr<unsigned char>(y);
        for (int x = 0; x < cols; ++x)
            out[x] = piece[static_cast<size_t>(label[x] - 1)] == body ? 255 : 0;
    }
    return mask;
}

}  // namespace stages
