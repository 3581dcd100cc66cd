// A colour-model cut of a whole picture from a trimap: the region's and the
// background's colours are modelled by the refinement's five-component
// mixtures, and passes of model learning and minimum cut (refine/region_cut.h)
// relabel the undecided pixels. The saliency cut uses it to turn a saliency
// map into an object mask that follows the object's colours and edges.
#pragma once

#include <opencv2/core.hpp>

namespace stages {

// Trimap values (CV_8U, the picture's size).
constexpr unsigned char kTrimapBackground = 0;        // background whatever the cut
constexpr unsigned char kTrimapMaybeBackground = 64;  // undecided, starts as background
constexpr unsigned char kTrimapMaybeObject = 192;     // undecided, starts as the object
constexpr unsigned char kTrimapObject = 255;          // the object whatever the cut

// Mask (CV_8U, 0 and 255) of the object after at most the given number of
// passes over an 8-bit BGR picture; a pass that changes no label is the last.
// A trimap with no object pixel at the start gives an all-zero mask.
cv::Mat ColourCut(const cv::Mat& imageBgr, const cv::Mat& trimap8U, int passes);

}  // namespace stages
