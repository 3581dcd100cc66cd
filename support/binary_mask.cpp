/*
 * Compares grey values with the threshold: 49 becomes 0, 50 becomes 255.
 */
#include "support/binary_mask.h"

void BinariseMask(const cv::Mat& grey, cv::Mat& mask) {
    cv::compare(grey, kMaskThreshold, mask, cv::CMP_GE);
}

cv::Mat BinariseMask(const cv::Mat& grey) {
    cv::Mat mask;
    BinariseMask(grey, mask);
    return mask;
}
