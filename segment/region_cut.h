// The cut of one cropped colour image into region and background: the energy
// (data costs from the two colour models, contrast-sensitive smoothness over
// the 8-neighbourhood) and its flow graph. The source side of the cut is the
// region, the sink side the background.
//
// Usage for one crop (colour and mask views of the same rectangle; a view is a
// cv::Mat region of interest, so it keeps the full image's row stride):
//
//     PixelGrid<Colour> colours = ColoursFromImage(colourView);
//     RegionCut cut(colours);          // beta and smoothness computed here
//     cut.Start(maskView);             // trimap, labels and first models from the mask
//     for each pass:
//         float flow;
//         int changed = cut.Pass(&flow);   // learn, build, max flow, update labels
//         maskView.setTo(255);
//         cut.LabelsToMask(maskView);
//
// Every grid has the crop's size and its rows run bottom-up: grid row y holds
// image row (height - 1 - y), so "up" from (x, y) is (x, y + 1). All numbers are
// 32-bit floats. No operation reports an error.
#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "segment/colour_model.h"
#include "segment/flow_graph.h"
#include "segment/grid_flow_graph.h"
#include "segment/pixel_grid.h"

// Values of the trimap grid.
constexpr int32_t TrimapUndecided = 0;   // the cut decides the pixel
constexpr int32_t TrimapBackground = 2;  // background whatever the cut

// Smoothness weights of the edges from one pixel (x, y); each unordered pair of
// 8-neighbours is held once, by its lower (on equal rows, its left) pixel. A
// field whose neighbour lies outside the grid is never written or read.
struct NeighbourWeights {
    float upLeft;   // to (x - 1, y + 1)
    float up;       // to (x, y + 1)
    float upRight;  // to (x + 1, y + 1)
    float right;    // to (x + 1, y)
};

// A grid of the colours of an 8-bit three-channel (blue, green, red) view,
// each channel divided by 255, rows bottom-up.
PixelGrid<Colour> ColoursFromImage(const cv::Mat& imageView);

// grid(x, y) = set where the mask byte at column x, row h - 1 - y is not 0,
// else clear; only for 5 <= x < w - 5 and 5 <= y < h - 5, so the five-pixel
// band along the edges keeps its contents (and a view 10 pixels wide or high,
// or less, writes nothing). The grid has the view's size.
void GridFromMask(const cv::Mat& maskView, PixelGrid<int32_t>& grid, int32_t setValue,
                  int32_t clearValue);

class RegionCut {
  public:
    // colours must outlive the object; it is not copied.
    explicit RegionCut(const PixelGrid<Colour>& colours);
    RegionCut(const RegionCut&) = delete;
    RegionCut& operator=(const RegionCut&) = delete;

    // One over twice the mean squared colour difference of all neighbour pairs.
    // A crop without pairs, or whose pairs all have the same colours, gets 0:
    // every weight is then lambda over the distance of the pair.
    void ComputeBeta();
    // lambda * exp(-beta * |c1 - c2|^2) / distance of the two pixels.
    float SmoothnessWeight(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void ComputeSmoothness();
    // The graph of the current models: one node per pixel, terminal
    // capacities from the data costs, one edge per neighbour pair but for
    // pairs of fixed background pixels, which no flow can cross (see
    // WeightsKeepFixedBackground). The trimap and the smoothness weights must
    // stay as they are from the first call on: later calls keep its edges.
    void BuildGraph();
    // The edges of the graph (see BuildGraph) given to it.
    void SetEdges();
    // The start of a refinement from a mask view of the crop's size: the
    // trimap (undecided inside the mask, fixed background outside), the labels
    // (region inside, background outside) and the models first fitted to them.
    void Start(const cv::Mat& maskView);
    // One pass: the models learnt again from the labels, the graph built and
    // cut, the labels read from the cut. Returns how many labels changed; the
    // flow of the cut goes to *flow.
    int32_t Pass(float* flow);
    // The first half of a pass, for a caller that wants the graph itself: the
    // models learnt again and the graph built, not yet cut.
    void LearnAndBuild();
    // Reads the cut of the current graph (after its MaxFlow) into the labels;
    // returns how many labels changed. Fixed background stays background.
    int32_t UpdateLabels();
    // Writes 0 into the mask view for every background pixel; region bytes are
    // left alone. The view has the crop's size.
    void LabelsToMask(cv::Mat& maskView) const;
    // Fills colourIds and makes costs one entry per distinct colour.
    void NumberColours();
    // Whether a fixed background pixel's sink capacity exceeds all its edges
    // can bring it, whatever the colours: then it stays a child of the sink,
    // and no flow passes between two such pixels.
    bool WeightsKeepFixedBackground() const;

    int32_t width;
    int32_t height;
    const PixelGrid<Colour>& colours;
    PixelGrid<int32_t> trimap;
    PixelGrid<uint32_t> componentMap;
    PixelGrid<int32_t> labels;
    ColourMixture backgroundModel;
    ColourMixture foregroundModel;
    float lambda;
    float beta;
    float hardCapacity;  // sink capacity of fixed background pixels
    PixelGrid<NeighbourWeights> smoothness;
    std::unique_ptr<GridFlowGraph> graph;  // empty until the first BuildGraph
    PixelGrid<GridFlowGraph::NodeHandle> nodes;

    // The data costs of one pass by colour: within a pass they depend on the
    // colour alone, and many pixels of a photograph share an 8-bit colour.
    // colourIds numbers the distinct colours of the crop densely (a colour that
    // is no 8-bit value over 255 gets a number of its own), so that the costs
    // of a pass sit in one small array, an entry per colour.
    struct CostEntry {
        uint32_t pass;  // the pass the costs were worked out in
        float source;
        float sink;
    };
    std::vector<uint32_t> colourIds;
    std::vector<CostEntry> costs;
    uint32_t costPass = 0;
    ComponentMemo componentMemo;  // for LearnModels over colourIds
};
