// The guided filter of He, Sun and Tang ("Guided Image Filtering", TPAMI 2013)
// with a colour guide: within every (2r+1) x (2r+1) window the output is a
// linear function of the guide's three channels, fitted to the input by least
// squares with the regulariser eps on the slopes, and every pixel averages the
// fits of the windows that hold it. So the output follows the input where the
// guide is flat and takes the guide's edges where the input changes near them.
// Every mean is a normalised box filter; windows are completed past the image's
// edges by mirroring it (the edge pixel repeated first).
#pragma once

#include <opencv2/core.hpp>

// The filtered input, CV_32F, in units where 255 of the 8-bit input is 1.
// guide8U3C and input8U1C have one size; views of larger images are read as
// the images they show (nothing outside them is looked at). Guide values are
// scaled to [0, 1] too, so eps is in those units. Throws only what OpenCV throws
// (running out of memory).
cv::Mat GuidedFilter(const cv::Mat& guide8U3C, const cv::Mat& input8U1C, int radius, float eps);
