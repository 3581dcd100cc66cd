#include "segment/partition.h"

#include <gtest/gtest.h>

namespace {

// The flood treats the frame of its image as watershed line; pictures made of
// frame only must still come out labelled.
TEST(PartitionImage, LabelsEveryPixelOfSmallAndThinPictures) {
    const std::vector<cv::Size> sizes = {{1, 1}, {50, 2}, {1, 40}, {3, 3}, {17, 16}};
    for (const cv::Size& size : sizes) {
        cv::Mat image(size, CV_8UC3);
        cv::randu(image, 0, 255);
        int count = 0;
        const cv::Mat labels = stages::PartitionImage(image, &count);
        ASSERT_EQ(labels.size(), size);
        double low = 0, high = 0;
        cv::minMaxLoc(labels, &low, &high);
        EXPECT_GE(low, 1) << size;
        EXPECT_LE(high, count) << size;
        EXPECT_GE(count, 1) << size;
    }
}

}  // namespace
