/*
 * Refines a mask by repeated segmentation inside one box of the image. The prepared mask seeds the
 * labels; each pass learns both colour models from the current labels, solves a graph cut and
 * updates the labels, which the next pass learns from in turn.
 */
#include "refine/mend_mask.h"

#include <cstdio>

#include "refine/colour_model.h"
#include "refine/mask_operations.h"
#include "refine/region_cut.h"
#include "support/kp_log.h"

KpLog* g_programLog = nullptr;

namespace {

constexpr int kMaxPasses = 7;
// A pass that changes this many labels or fewer is the last one.
constexpr int kSettledChanges = 50;

}  // namespace

void MendMask(const cv::Mat& colourImage, cv::Mat& maskImage) {
    int left, top, right, bottom;
    if (!PrepareMask(maskImage, left, top, right, bottom)) return;

    // Views of the box: they share the images' pixels and row stride.
    const cv::Rect box(left, top, right - left + 1, bottom - top + 1);
    const cv::Mat colourView = colourImage(box);
    // Writes to this view land in maskImage. Outside the box the prepared mask is already 0, since
    // the box encloses all its set pixels.
    cv::Mat maskView = maskImage(box);

    {
        const PixelGrid<Colour> colours = ColoursFromImage(colourView);
        RegionCut cut(colours);
        // Both grids must be filled before the loop, which overwrites the mask they are read from.
        GridFromMask(maskView, cut.trimap, TrimapUndecided, TrimapBackground);
        GridFromMask(maskView, cut.labels, LabelRegion, LabelBackground);
        InitialiseModels(cut.backgroundModel, cut.foregroundModel, cut.componentMap, colours,
                         cut.labels);
        for (int pass = 1; pass <= kMaxPasses; ++pass) {
            LearnModels(cut.backgroundModel, cut.foregroundModel, cut.componentMap, colours,
                        cut.labels, cut.colourIds, static_cast<uint32_t>(cut.costs.size()),
                        cut.componentMemo);
            cut.BuildGraph();
            const float flow = cut.graph->MaxFlow();
            const int changed = cut.UpdateLabels();
            std::printf("%d pixels changed segmentation (max flow = %f)\n", changed,
                        static_cast<double>(flow));
            maskView.setTo(255);
            cut.LabelsToMask(maskView);
            if (g_programLog != nullptr) g_programLog->LogLine("Changed = %d\n", changed);
            // Tested after the mask is written, so the mask matches the last labels: 50 changes
            // stop here, 51 go on unless this was pass 7.
            if (changed <= kSettledChanges) break;
        }
    }  // the cut goes before its colours

    // The cut may leave several separate pieces. Working in place is fine, as the regions are
    // labelled before the mask is rewritten.
    KeepLargestRegion(maskImage, maskImage);
}
