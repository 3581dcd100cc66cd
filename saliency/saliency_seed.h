// The region mask (the refinement's seed) made from a saliency map: the map at
// or above a threshold, its largest connected region, its holes filled. Made
// one small operation with its choices as parameters, so that they can be
// measured against ground truth.
#pragma once

#include <opencv2/core.hpp>

namespace stages {

struct SeedParameters {
    double threshold = 0.5;  // of the map's full scale (255 for an 8-bit map)
    int connectivity = 8;    // 4 or 8: which neighbours join a region
    bool fillHoles = true;   // background enclosed by the region joins it
};

// Mask (0 and 255, the map's size) of an 8-bit one-channel map: one region of
// the given connectivity, the largest (the first found of equal ones), or all
// 0 when nothing reaches the threshold.
cv::Mat SeedFromMap(const cv::Mat& map8U, const SeedParameters& parameters = {});

}  // namespace stages
