#include "support/binary_mask.h"

#include <gtest/gtest.h>

namespace {

// Grey values around the threshold, as a JPEG file of a mask brings them back.
TEST(BinariseMask, FiftyAndAboveIsTheRegionAlsoInPlace) {
    const cv::Mat grey = (cv::Mat_<uchar>(1, 6) << 0, 12, 49, 50, 51, 255);
    const cv::Mat expected = (cv::Mat_<uchar>(1, 6) << 0, 0, 0, 255, 255, 255);
    EXPECT_EQ(cv::countNonZero(BinariseMask(grey) != expected), 0);
    cv::Mat inPlace = grey.clone();
    const uchar* buffer = inPlace.data;
    BinariseMask(inPlace, inPlace);
    EXPECT_EQ(inPlace.data, buffer);
    EXPECT_EQ(cv::countNonZero(inPlace != expected), 0);
}

}  // namespace
