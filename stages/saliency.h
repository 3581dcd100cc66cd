// Salient-object detection for the saliency cut: a saliency map and the region
// mask cut from it.
//
// The map follows the frequency-tuned method of Achanta, Hemami, Estrada and
// Suesstrunk ("Frequency-tuned salient region detection", CVPR 2009): in the
// CIE Lab space, the saliency of a pixel is the distance between the image's
// mean colour and the pixel's colour after a small Gaussian blur. Two priors
// sharpen it for photographs: the mean is taken over the image border (what
// touches the frame is likely background), and a Gaussian centre prior weights
// the map. The mask keeps the pixels above Otsu's threshold of the map, cleaned
// by a small opening and closing, holes filled, and the sizeable components.
#pragma once

#include <opencv2/core.hpp>

namespace stages {

// 8-bit one-channel saliency map of a BGR image, same size, brighter is more
// salient, stretched to 0..255 (all 0 when nothing stands out).
cv::Mat ComputeSaliency(const cv::Mat& imageBgr);

// Region mask (0 and 255) of the salient object: the components of the
// thresholded map that hold at least kMinRegionShare of the largest one's area.
cv::Mat SalientRegionMask(const cv::Mat& saliency8U);

constexpr double kMinRegionShare = 0.2;

}  // namespace stages
