// Partition of a colour image into regions of similar colour: a marker-based
// watershed (Meyer's flooding, as cv::watershed implements it) seeded on a
// regular grid, each seed moved to the weakest colour gradient near its cell
// centre so that seeds avoid edges (the seeding of SLIC superpixels, Achanta
// et al., TPAMI 2012). The flood stops where regions meet at colour edges;
// the one-pixel watershed lines are then given to the neighbouring region of
// the nearest colour, so that every pixel carries a label.
#pragma once

#include <opencv2/core.hpp>

namespace stages {

// Grid step in pixels: about one region per 16 x 16 pixels of a normalised image.
constexpr int kGridStep = 16;
// Upper bound of the region count, so that labels fit 16 bits on any image.
constexpr int kMaxRegions = 60000;

// Label image (CV_32S) of the BGR image's size: labels 1..count, every pixel
// labelled, each region connected. count is returned through regionCount.
cv::Mat PartitionImage(const cv::Mat& imageBgr, int* regionCount, int gridStep = kGridStep);

}  // namespace stages
