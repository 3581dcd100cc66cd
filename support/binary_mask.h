// Region masks are stored as grey JPEG files, whose values drift around 0 and
// 255; every reader makes them binary again at one threshold.
#pragma once

#include <opencv2/core.hpp>

// The threshold: grey values from here up belong to the region.
constexpr int kMaskThreshold = 50;

// mask = 255 where grey is kMaskThreshold or more, 0 elsewhere; mask may be grey
// itself, and is rewritten in its own buffer when it has grey's size and type.
void BinariseMask(const cv::Mat& grey, cv::Mat& mask);

// The same as a new image.
cv::Mat BinariseMask(const cv::Mat& grey);
