// Region cut: conversions between views and grids, smoothness weights and the
// flow graph of one pass.
#include "segment/region_cut.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

enum class Neighbour { UpLeft, Up, UpRight, Right };

// Every unordered pair of 8-neighbours of a width x height grid once, from its
// lower (on equal rows, its left) pixel: rows upward, columns upward, and per
// pixel up-left, up, up-right, right. visit(i, j, which) gets the cell indices
// of the pixel and of its neighbour. This order fixes the order of the beta
// sum and of edge insertion.
template <typename Visit>
inline void ForEachNeighbourPair(int width, int height, Visit&& visit) {
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * width;
        const size_t above = row + width;
        const bool hasAbove = y < height - 1;
        for (int x = 0; x < width; ++x) {
            const size_t i = row + x;
            if (hasAbove) {
                if (x > 0) visit(i, above + x - 1, Neighbour::UpLeft);
                visit(i, above + x, Neighbour::Up);
                if (x < width - 1) visit(i, above + x + 1, Neighbour::UpRight);
            }
            if (x < width - 1) visit(i, i + 1, Neighbour::Right);
        }
    }
}

inline float& WeightTo(NeighbourWeights& weights, Neighbour which) {
    switch (which) {
        case Neighbour::UpLeft:
            return weights.upLeft;
        case Neighbour::Up:
            return weights.up;
        case Neighbour::UpRight:
            return weights.upRight;
        case Neighbour::Right:
            break;
    }
    return weights.right;
}

GridDirection GridDirectionOf(Neighbour which) {
    switch (which) {
        case Neighbour::UpLeft:
            return GridUpLeft;
        case Neighbour::Up:
            return GridUp;
        case Neighbour::UpRight:
            return GridUpRight;
        case Neighbour::Right:
            break;
    }
    return GridRight;
}

float SquaredDistance(const Colour& a, const Colour& b) {
    const float dr = a.r - b.r;
    const float dg = a.g - b.g;
    const float db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The exact logarithm and exponential rounded to a float. The single-precision
// library functions are a unit in the last place off for some arguments.
float RoundedLog(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
float RoundedExp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }

float PairWeight(float lambda, float beta, const Colour& a, const Colour& b, float distance) {
    const float s = SquaredDistance(a, b);
    const float exponent = -beta * s;
    const float e = RoundedExp(exponent);
    return lambda * e / distance;
}

// Data costs of an undecided pixel: -ln of each model's whole mixture density.
// A density of 0 under one model makes that cost +infinity, which forces the
// pixel to the other side. When both densities are 0 (or one is not a usable
// number) the difference of two infinite costs would not be a number; both
// costs are then taken from the log-domain densities instead, so the pixel goes
// with the nearer model. Should neither model have a single component that
// contributes, both costs are 0 and the neighbours decide. Kept out of line,
// so that the loop over the pixels, which mostly finds a colour's costs
// already worked out, keeps its running sum in a register.
__attribute__((noinline)) void DataCosts(const MixtureEvaluator& background,
                                         const MixtureEvaluator& foreground, const Colour& c,
                                         float& source, float& sink) {
    source = -RoundedLog(background.MixtureDensity(c));
    sink = -RoundedLog(foreground.MixtureDensity(c));
    if (std::isfinite(source) && std::isfinite(sink)) return;
    if ((source == kInfinity && std::isfinite(sink)) ||
        (sink == kInfinity && std::isfinite(source))) {
        return;
    }
    // Finite or +infinity, never NaN.
    source = -background.LogMixtureDensity(c);
    sink = -foreground.LogMixtureDensity(c);
    if (source == kInfinity && sink == kInfinity) source = sink = 0.0f;
}

}  // namespace

PixelGrid<Colour> ColoursFromImage(const cv::Mat& imageView) {
    float scaled[256];
    for (int v = 0; v < 256; ++v) scaled[v] = static_cast<float>(v) / 255.0f;

    const int w = imageView.cols, h = imageView.rows;
    PixelGrid<Colour> grid(w, h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* pixel = imageView.ptr<uint8_t>(h - 1 - y);
        Colour* cell = grid.Row(y);
        for (int x = 0; x < w; ++x, pixel += 3) {
            cell[x] = {scaled[pixel[2]], scaled[pixel[1]], scaled[pixel[0]]};
        }
    }
    return grid;
}

void GridFromMask(const cv::Mat& maskView, PixelGrid<int32_t>& grid, int32_t setValue,
                  int32_t clearValue) {
    const int w = maskView.cols, h = maskView.rows;
    for (int y = 5; y < h - 5; ++y) {
        const uint8_t* row = maskView.ptr<uint8_t>(h - 1 - y);
        for (int x = 5; x < w - 5; ++x) grid(x, y) = row[x] != 0 ? setValue : clearValue;
    }
}

RegionCut::RegionCut(const PixelGrid<Colour>& colours)
    : width(colours.width),
      height(colours.height),
      colours(colours),
      trimap(width, height, TrimapUndecided),
      componentMap(width, height),
      labels(width, height, LabelBackground),
      lambda(50.0f),
      beta(0.0f),
      hardCapacity(401.0f),
      smoothness(width, height),
      nodes(width, height) {
    ComputeBeta();
    ComputeSmoothness();
    NumberColours();
}

void RegionCut::NumberColours() {
    constexpr uint32_t kNoKey = 0xFFFFFFFFu;  // no packed colour has it
    float byteValue[256];
    for (int v = 0; v < 256; ++v) byteValue[v] = static_cast<float>(v) / 255.0f;
    const auto channel = [&](float v, uint32_t& byte) {
        const float scaled = v * 255.0f;
        if (!(scaled >= 0.0f && scaled <= 255.0f)) return false;
        byte = static_cast<uint32_t>(scaled + 0.5f);
        return byteValue[byte] == v;
    };
    const size_t cellCount = colours.cells.size();
    colourIds.resize(cellCount);
    // Open addressing over packed 8-bit colours: a slot holds a colour's
    // number + 1 (0: free), idKey the packed colour of each number.
    size_t slots = 2;
    uint32_t shift = 31;
    while (slots < 2 * cellCount) {
        slots *= 2;
        --shift;
    }
    std::vector<uint32_t> slotId(slots, 0), idKey;
    idKey.reserve(cellCount / 2);
    const size_t mask = slots - 1;
    uint32_t next = 0;
    uint32_t lastKey = 0;  // key + 1 of the cell before, 0 for none
    for (size_t i = 0; i < cellCount; ++i) {
        uint32_t r, g, b;
        const Colour& c = colours.cells[i];
        if (!(channel(c.r, r) && channel(c.g, g) && channel(c.b, b))) {
            colourIds[i] = next++;
            idKey.push_back(kNoKey);
            lastKey = 0;
            continue;
        }
        const uint32_t key = r << 16 | g << 8 | b;
        if (key + 1 == lastKey) {  // the colour of the cell before
            colourIds[i] = colourIds[i - 1];
            continue;
        }
        lastKey = key + 1;
        for (size_t slot = (key * 2654435761u) >> shift;; slot = (slot + 1) & mask) {
            const uint32_t id = slotId[slot];
            if (id == 0) {
                slotId[slot] = next + 1;
                colourIds[i] = next++;
                idKey.push_back(key);
                break;
            }
            if (idKey[id - 1] == key) {
                colourIds[i] = id - 1;
                break;
            }
        }
    }
    costs.assign(next, CostEntry{0, 0.0f, 0.0f});
}

void RegionCut::ComputeBeta() {
    float sum = 0.0f;
    int32_t pairs = 0;
    ForEachNeighbourPair(width, height, [&](size_t i, size_t j, Neighbour) {
        sum += SquaredDistance(colours.cells[i], colours.cells[j]);
        ++pairs;
    });
    // With no pair, or no colour difference at all, the quotient is not finite;
    // beta 0 makes every weight lambda over the distance, which is what any
    // beta gives when all differences are 0. A mean difference so small that its
    // inverse overflows gets the largest float instead.
    const float meanDifference = (2.0f * sum) / static_cast<float>(pairs);
    if (!(meanDifference > 0.0f)) {
        beta = 0.0f;
    } else {
        beta = 1.0f / meanDifference;
        if (!(beta <= FLT_MAX)) beta = FLT_MAX;
    }
}

float RegionCut::SmoothnessWeight(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    const int32_t dx = x1 - x2, dy = y1 - y2;
    const float distance = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    return PairWeight(lambda, beta, colours(x1, y1), colours(x2, y2), distance);
}

void RegionCut::ComputeSmoothness() {
    const float diagonal = std::sqrt(2.0f);
    // Neighbours of a photograph differ by the same few amounts again and
    // again: the exponential of each exponent is kept in a small table by the
    // exponent's bits, every entry valid from the start (that of 0).
    struct Known {
        uint32_t bits;
        float e;
    };
    constexpr int kKnownBits = 12;
    std::vector<Known> known(size_t{1} << kKnownBits, Known{0u, RoundedExp(0.0f)});
    ForEachNeighbourPair(width, height, [&](size_t i, size_t j, Neighbour which) {
        const bool straight = which == Neighbour::Up || which == Neighbour::Right;
        const float exponent = -beta * SquaredDistance(colours.cells[i], colours.cells[j]);
        uint32_t bits;
        std::memcpy(&bits, &exponent, sizeof(bits));
        Known& entry = known[(bits * 2654435761u) >> (32 - kKnownBits)];
        if (entry.bits != bits) entry = {bits, RoundedExp(exponent)};
        // Over a distance of 1 the quotient is the product itself.
        const float weight = lambda * entry.e;
        WeightTo(smoothness.cells[i], which) = straight ? weight : weight / diagonal;
    });
}

void RegionCut::BuildGraph() {
    // Every pass has the same nodes and the same edges (the trimap and the
    // smoothness stay as they are): after the first the graph and its edges
    // are kept, and only the terminal capacities are given anew.
    if (graph) {
        graph->RestartWithKeptEdges();
    } else {
        graph = std::make_unique<GridFlowGraph>(width, height);
        for (size_t i = 0; i < nodes.cells.size(); ++i)
            nodes.cells[i] = static_cast<GridFlowGraph::NodeHandle>(i);
        SetEdges();
        graph->KeepEdges();
    }

    const MixtureEvaluator background(backgroundModel);
    const MixtureEvaluator foreground(foregroundModel);
    ++costPass;
    // Node i is cell i.
    graph->SetAllTerminalWeights([&](GridFlowGraph::NodeHandle i, float& source, float& sink) {
        if (trimap.cells[i] == TrimapBackground) {
            source = 0.0f;
            sink = hardCapacity;
            return;
        }
        CostEntry& known = costs[colourIds[i]];
        if (known.pass != costPass) {
            known.pass = costPass;
            DataCosts(background, foreground, colours.cells[i], known.source, known.sink);
        }
        source = known.source;
        sink = known.sink;
    });
}

void RegionCut::SetEdges() {
    // An edge between two fixed background pixels is left out when they stay
    // children of the sink (see WeightsKeepFixedBackground): no flow crosses
    // it, growth from one to the other finds a node of its own tree no
    // farther from the sink, and neither is ever an orphan. So the search goes
    // as it would with the edge.
    const bool leaveOut = WeightsKeepFixedBackground();
    const int32_t* fixed = trimap.cells.data();
    GridFlowGraph& g = *graph;
    ForEachNeighbourPair(width, height, [&](size_t i, size_t j, Neighbour which) {
        if (leaveOut && fixed[i] == TrimapBackground && fixed[j] == TrimapBackground) return;
        const float weight = WeightTo(smoothness.cells[i], which);
        g.SetEdge(static_cast<GridFlowGraph::NodeHandle>(i), GridDirectionOf(which), weight,
                  weight);
    });
}

bool RegionCut::WeightsKeepFixedBackground() const {
    // Every weight is at most lambda (straight) or lambda over the square root
    // of 2 (diagonal), as the exponential of an exponent of 0 or less is at
    // most 1; the margin leaves room for the rounding of the flow that passes.
    const double mostIn = 4.0 * lambda + 4.0 * (lambda / std::sqrt(2.0));
    return lambda >= 0.0f && mostIn <= 0.95 * static_cast<double>(hardCapacity);
}

void RegionCut::Start(const cv::Mat& maskView) {
    GridFromMask(maskView, trimap, TrimapUndecided, TrimapBackground);
    GridFromMask(maskView, labels, LabelRegion, LabelBackground);
    InitialiseModels(backgroundModel, foregroundModel, componentMap, colours, labels);
}

void RegionCut::LearnAndBuild() {
    LearnModels(backgroundModel, foregroundModel, componentMap, colours, labels, colourIds,
                static_cast<uint32_t>(costs.size()), componentMemo);
    BuildGraph();
}

int32_t RegionCut::Pass(float* flow) {
    LearnAndBuild();
    *flow = graph->MaxFlow();
    return UpdateLabels();
}

int32_t RegionCut::UpdateLabels() {
    if (!graph) return 0;
    int32_t changed = 0;
    const size_t cellCount = labels.cells.size();
    for (size_t i = 0; i < cellCount; ++i) {
        int32_t label = LabelBackground;
        if (trimap.cells[i] != TrimapBackground &&
            graph->SegmentOf(nodes.cells[i]) == FlowGraph::Source) {
            label = LabelRegion;
        }
        if (label != labels.cells[i]) ++changed;
        labels.cells[i] = label;
    }
    return changed;
}

void RegionCut::LabelsToMask(cv::Mat& maskView) const {
    // Only the part of the grid that lies inside the view is written.
    const int h = maskView.rows;
    const int w = std::min(width, maskView.cols);
    for (int y = 0; y < std::min(height, h); ++y) {
        const int32_t* label = labels.Row(y);
        uint8_t* row = maskView.ptr<uint8_t>(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            if (label[x] == LabelBackground) row[x] = 0;
        }
    }
}
