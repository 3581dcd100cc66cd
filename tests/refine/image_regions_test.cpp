/*
 * Checks the region labelling against three kinds of evidence. Small pictures drawn as text are
 * labelled and turned back into text, so expected labels can be read beside their input; random
 * pictures are held to general properties and OpenCV's component counts; arguments that break a
 * precondition must end the process with status 1 and a message. The first two go through one
 * helper that hands over outputs already filled with wrong content.
 */
#include "refine/image_regions.h"

#include <gtest/gtest.h>

#include <map>
#include <opencv2/imgproc.hpp>
#include <set>
#include <vector>

namespace {

struct Labelling {
    cv::Mat labels;
    std::vector<RegionRecord> regions;
};

// The label image is allocated here, with the picture's size. It starts at 7 everywhere, so a
// background pixel left unwritten shows as 7 where -1 is expected.
Labelling Label(const cv::Mat& image) {
    Labelling result{cv::Mat(image.size(), CV_32SC1, cv::Scalar(7)), {{42, 42}, {43, 1}}};
    ImageRegions::GetImageRegions(image, result.labels, result.regions);
    return result;
}

// Rows of text to an image: '.' is 0, a digit d is 50 * d.
cv::Mat Picture(const std::vector<std::string>& rows) {
    // The first row sets the width, so there must be at least one row and all must be equally
    // long. Digits up to 5 fit a uchar: 5 gives 250, 6 would need 300.
    cv::Mat image(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8UC1);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<uchar>(y, x) = rows[y][x] == '.' ? 0 : 50 * (rows[y][x] - '0');
    return image;
}

// Labels as rows of text: '.' for -1, the label's digit otherwise.
std::vector<std::string> LabelText(const cv::Mat& labels) {
    std::vector<std::string> rows;
    for (int y = 0; y < labels.rows; ++y) {
        std::string row;
        for (int x = 0; x < labels.cols; ++x) {
            // One character per label works for 0 to 9 only; label 10 would print as ':'.
            const int label = labels.at<int32_t>(y, x);
            row += label < 0 ? '.' : static_cast<char>('0' + label);
        }
        rows.push_back(row);
    }
    return rows;
}

struct Case {
    const char* name;
    std::vector<std::string> image;
    std::vector<std::string> labels;
    std::vector<std::pair<int, int>> regions;  // (label, count), largest first
};

TEST(GetImageRegions, LabelsAndListsRegions) {
    // A label is not an index into the list: in "smaller met first" the left column is reached
    // first and gets label 0 with 5 pixels, but the 3x3 block, label 1, leads the list with 9.
    const std::vector<Case> cases = {
        {"all zero", {"...", "..."}, {"...", "..."}, {}},
        {"single pixel", {"...", ".1."}, {"...", ".0."}, {{0, 1}}},
        {"corner contact", {"1.", ".1"}, {"0.", ".1"}, {{0, 1}, {1, 1}}},
        {"two values", {"1122", "1122"}, {"0011", "0011"}, {{0, 4}, {1, 4}}},
        {"hole", {"111", "1.1", "111"}, {"000", "0.0", "000"}, {{0, 8}}},
        {"smaller met first",
         {"1.111", "1.111", "1.111", "1....", "1...."},
         {"0.111", "0.111", "0.111", "0....", "0...."},
         {{1, 9}, {0, 5}}},
        {"flood follows turns",
         {"1.1.1", "1.1.1", "11111"},
         {"0.0.0", "0.0.0", "00000"},
         {{0, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Labelling result = Label(Picture(c.image));
        EXPECT_EQ(LabelText(result.labels), c.labels);
        std::vector<std::pair<int, int>> regions;
        for (const RegionRecord& r : result.regions) regions.push_back({r.label, r.pixelCount});
        EXPECT_EQ(regions, c.regions);  // the stale records are gone
    }
}

// Random pictures of a few values against properties that fix a labelling:
// equal-valued 4-neighbours share a label, labels first appear in raster order,
// the counts are the label histogram, and the number of regions per value is what
// OpenCV's own 4-connected component count gives.
TEST(GetImageRegions, MatchesComponentCountsOnRandomPictures) {
    cv::RNG rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        // The upper bound is exclusive: sides run from 1 to 39, so single rows and columns can
        // occur.
        cv::Mat image(rng.uniform(1, 40), rng.uniform(1, 40), CV_8UC1);
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x)
                image.at<uchar>(y, x) = static_cast<uchar>(rng.uniform(0, 3) * 100);
        const Labelling result = Label(image);

        int expectedRegions = 0;
        for (int value : {100, 200}) {
            cv::Mat components;
            // Each value is counted separately, because touching regions of 100 and 200 would
            // merge in one mask. The 1 taken off is the background, which OpenCV counts as a
            // component.
            expectedRegions += cv::connectedComponents(image == value, components, 4) - 1;
        }
        ASSERT_EQ(static_cast<int>(result.regions.size()), expectedRegions);

        std::map<int, int> histogram;
        int nextNew = 0;
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x) {
                const int label = result.labels.at<int32_t>(y, x);
                const uchar value = image.at<uchar>(y, x);
                ASSERT_EQ(label < 0, value == 0);
                if (label < 0) continue;
                // True only at a label's first pixel in raster order, where it must be the next
                // unused number: 0, 0, 1 passes, 0, 2 fails.
                if (histogram[label]++ == 0) {
                    ASSERT_EQ(label, nextNew++);
                }
                // Looking right and down is enough, as each pair is met from its left or upper
                // pixel.
                if (x + 1 < image.cols && image.at<uchar>(y, x + 1) == value) {
                    ASSERT_EQ(result.labels.at<int32_t>(y, x + 1), label);
                }
                if (y + 1 < image.rows && image.at<uchar>(y + 1, x) == value) {
                    ASSERT_EQ(result.labels.at<int32_t>(y + 1, x), label);
                }
            }
        for (size_t i = 0; i < result.regions.size(); ++i) {
            EXPECT_EQ(result.regions[i].pixelCount, histogram[result.regions[i].label]);
            if (i > 0) {
                // Equal counts may come in either order here.
                EXPECT_GE(result.regions[i - 1].pixelCount, result.regions[i].pixelCount);
            }
        }
    }
}

// EXPECT_EXIT runs each call in a child process, so the exit does not end the test.
TEST(GetImageRegionsDeathTest, ReportsBrokenPreconditions) {
    const cv::Mat image(4, 5, CV_8UC1, cv::Scalar(1));
    std::vector<RegionRecord> regions;
    cv::Mat none;
    cv::Mat labels(4, 5, CV_32SC1);
    EXPECT_EXIT(ImageRegions::GetImageRegions(none, labels, regions), testing::ExitedWithCode(1),
                "ImageRegions:101.*Assertion: img8U1C != NULL && imgLabel32S1U != NULL failed"
                ".*ImageRegions::GetImageRegions");
    cv::Mat narrow(4, 4, CV_32SC1);
    EXPECT_EXIT(ImageRegions::GetImageRegions(image, narrow, regions), testing::ExitedWithCode(1),
                "ImageRegions:102.*Assertion: w == imgLabel32S1U->width");
    cv::Mat wide(4, 8, CV_32SC1);
    // The view is 5 wide, which passes the width check, but keeps its parent's row step of 32
    // bytes instead of 20.
    cv::Mat padded = wide(cv::Rect(0, 0, 5, 4));  // rows carry three extra labels
    EXPECT_EXIT(ImageRegions::GetImageRegions(image, padded, regions), testing::ExitedWithCode(1),
                "ImageRegions:103.*Assertion: imgLabel32S1U->widthStep == w \\* 4 && "
                "img8U1C->depth == IPL_DEPTH_8U failed");
    // The labels fit this time, so the 16-bit depth alone fails the shared condition.
    const cv::Mat deep(4, 5, CV_16UC1, cv::Scalar(1));
    EXPECT_EXIT(ImageRegions::GetImageRegions(deep, labels, regions), testing::ExitedWithCode(1),
                "ImageRegions:103");
}

}  // namespace
