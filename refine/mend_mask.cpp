#include "refine/mend_mask.h"

#include <cstdio>

#include "refine/mask_operations.h"
#include "segment/region_cut.h"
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
    cv::Mat maskView = maskImage(box);

    {
        const PixelGrid<Colour> colours = ColoursFromImage(colourView);
        RegionCut cut(colours);
        cut.Start(maskView);
        for (int pass = 1; pass <= kMaxPasses; ++pass) {
            float flow;
            const int changed = cut.Pass(&flow);
            std::printf("%d pixels changed segmentation (max flow = %f)\n", changed,
                        static_cast<double>(flow));
            maskView.setTo(255);
            cut.LabelsToMask(maskView);
            if (g_programLog != nullptr) g_programLog->LogLine("Changed = %d\n", changed);
            if (changed <= kSettledChanges) break;
        }
    }  // the cut goes before its colours

    KeepLargestRegion(maskImage, maskImage);
}
