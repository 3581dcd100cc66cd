// OpenCV's own iterated cut from the crop and starting labels MendMask uses:
// fixed background where the prepared mask is clear (inside the five-pixel
// band), probable region where it is set, probable background in the band;
// seven iterations, then the largest region. The peer of MendMask in the
// benchmarks.
#pragma once

#include <opencv2/imgproc.hpp>

#include "refine/mask_operations.h"

inline void GrabCutMask(const cv::Mat& colour, cv::Mat& mask) {
    int left, top, right, bottom;
    if (!PrepareMask(mask, left, top, right, bottom)) return;
    const cv::Rect box(left, top, right - left + 1, bottom - top + 1);
    cv::Mat view = mask(box);
    cv::Mat labels(box.size(), CV_8UC1, cv::Scalar(cv::GC_PR_BGD));
    if (box.width > 10 && box.height > 10) {
        const cv::Rect inner(5, 5, box.width - 10, box.height - 10);
        cv::Mat innerLabels = labels(inner);
        innerLabels.setTo(cv::GC_BGD);
        innerLabels.setTo(cv::GC_PR_FGD, view(inner));
    }
    cv::Mat backgroundModel, foregroundModel;
    cv::grabCut(colour(box), labels, cv::Rect(), backgroundModel, foregroundModel, 7,
                cv::GC_INIT_WITH_MASK);
    cv::Mat region = (labels == cv::GC_FGD) | (labels == cv::GC_PR_FGD);
    region.copyTo(view);
    KeepLargestRegion(mask, mask);
}
