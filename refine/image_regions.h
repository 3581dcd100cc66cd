// Connected regions of a one-channel 8-bit image: every pixel gets the label of
// its region, and the regions are listed with their sizes, largest first.
// A region is a 4-connected set of pixels of one and the same non-zero value.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

struct RegionRecord {
    int32_t label;       // the region's value in the label image
    int32_t pixelCount;  // the region's number of pixels
};

class ImageRegions {
  public:
    // Labels img8U1C into imgLabel32S1U (caller-allocated, the image's size,
    // CV_32SC1 with rows laid end to end): -1 for background (value 0), regions
    // numbered 0, 1, ... in the order a raster scan meets them. The list is
    // emptied, filled and sorted by pixel count, largest first. A violated
    // precondition is a fatal report that ends the process.
    static void GetImageRegions(const cv::Mat& img8U1C, cv::Mat& imgLabel32S1U,
                                std::vector<RegionRecord>& regions);
};
