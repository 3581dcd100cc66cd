// The mask operations around one refinement: reduce a mask to its largest
// region, prepare it (grow it and find the box the refinement works in), and
// paint a band just outside a refined mask into its colour image.
// Masks are CV_8UC1 images of 0 and 255, colour images CV_8UC3 in blue-green-red
// order of the mask's size; every operation changes its images in place.
#pragma once

#include <opencv2/core.hpp>

// Sets dst (the size of src; may be src itself) to 255 on the largest region of
// src and 0 elsewhere, and returns that region's pixel count. Returns 0 and leaves
// dst untouched when src has no non-zero pixel.
int KeepLargestRegion(const cv::Mat& src, cv::Mat& dst);

// How far PrepareMask grows a mask: every pixel within this many rows and
// columns of its largest region is set.
constexpr int kPreparedGrowth = 20;

// Keeps the mask's largest region and, when it has at least 200 pixels, grows it
// by kPreparedGrowth pixels and gives back its bounding box widened by 30 % on each side and
// clipped to the image (all bounds inclusive). False, with the bounds untouched,
// when the largest region is smaller.
bool PrepareMask(cv::Mat& mask, int& left, int& top, int& right, int& bottom);

// Binarises the mask (support/binary_mask.h) and paints, in the given colour,
// the pixels of the colour image that lie within 5 rows and columns of the
// mask but outside it.
void DrawRegionOutline(cv::Mat& mask, cv::Mat& colourImage, const cv::Scalar& colour);
