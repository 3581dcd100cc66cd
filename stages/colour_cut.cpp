#include "stages/colour_cut.h"

#include <vector>

#include "refine/colour_model.h"
#include "refine/region_cut.h"

namespace stages {

cv::Mat ColourCut(const cv::Mat& imageBgr, const cv::Mat& trimap8U, int passes) {
    const int w = imageBgr.cols, h = imageBgr.rows;
    cv::Mat mask = cv::Mat::zeros(imageBgr.size(), CV_8U);
    if (cv::countNonZero(trimap8U >= kTrimapMaybeObject) == 0) return mask;

    const PixelGrid<Colour> colours = ColoursFromImage(imageBgr);
    RegionCut cut(colours);
    // The cut's grids run bottom-up: grid row y is picture row h - 1 - y.
    std::vector<size_t> fixedObject;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = trimap8U.ptr<unsigned char>(h - 1 - y);
        int32_t* trimap = cut.trimap.Row(y);
        int32_t* labels = cut.labels.Row(y);
        for (int x = 0; x < w; ++x) {
            trimap[x] = row[x] == kTrimapBackground ? TrimapBackground : TrimapUndecided;
            labels[x] = row[x] >= kTrimapMaybeObject ? LabelRegion : LabelBackground;
            if (row[x] == kTrimapObject) fixedObject.push_back(static_cast<size_t>(y) * w + x);
        }
    }
    InitialiseModels(cut.backgroundModel, cut.foregroundModel, cut.componentMap, colours,
                     cut.labels);
    for (int pass = 0; pass < passes; ++pass) {
        LearnModels(cut.backgroundModel, cut.foregroundModel, cut.componentMap, colours,
                    cut.labels);
        cut.BuildGraph();
        // The region cut fixes background only; the object is fixed here, by a
        // source capacity no cut through a pixel's edges can undercut.
        for (const size_t i : fixedObject)
            cut.graph->SetTerminalWeights(cut.nodes.cells[i], cut.hardCapacity, 0.0f);
        cut.graph->MaxFlow();
        if (cut.UpdateLabels() == 0) break;
    }
    for (int y = 0; y < h; ++y) {
        const int32_t* labels = cut.labels.Row(y);
        unsigned char* row = mask.ptr<unsigned char>(h - 1 - y);
        for (int x = 0; x < w; ++x) row[x] = labels[x] == LabelRegion ? 255 : 0;
    }
    return mask;
}

}  // namespace stages
