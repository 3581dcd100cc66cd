/*
 * Runs MendMask on small synthetic images whose right answer is known, and checks the final mask
 * together with the number of passes. For each run a helper installs a temporary log, captures the
 * console and turns both texts into counts that must agree. The cases cover a displaced disc, the
 * rule that a pass changing at most 50 pixels is the last, the limit of seven passes, and regions
 * too small to refine. Noise from fixed seeds keeps the pass counts repeatable.
 */
#include "refine/mend_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "refine/image_regions.h"
#include "refine/mask_operations.h"
#include "support/kp_log.h"
#include "tests/test_support.h"

namespace {

const cv::Scalar kGreen(40, 160, 60);
const cv::Scalar kPink(200, 60, 210);

// What one MendMask call printed and logged.
struct Mended {
    std::vector<int> changed;  // per pass, from the console lines
    int logLines = 0;          // "Changed = " records
};

Mended Mend(const cv::Mat& colour, cv::Mat& mask) {
    testing_support::ScratchDir dir;
    const std::string logPath = dir / "MaskMend.log";
    KpLog log(logPath.c_str(), false);
    // The global points at a local object, so it has to be cleared before this function returns
    // and destroys the log.
    g_programLog = &log;
    testing::internal::CaptureStdout();
    MendMask(colour, mask);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    g_programLog = nullptr;

    Mended result;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int changed = 0;
        float flow = 0;
        // Only lines that yield both numbers count as passes; other console output is skipped.
        if (std::sscanf(line.c_str(), "%d pixels changed segmentation (max flow = %f)", &changed,
                        &flow) == 2)
            result.changed.push_back(changed);
    }
    std::istringstream records(testing_support::ReadFile(logPath));
    for (std::string line; std::getline(records, line);)
        if (line.find("] Changed = ") != std::string::npos) ++result.logLines;
    return result;
}

// A plain background with noise, so that the colour models have some spread.
cv::Mat Noisy(const cv::Mat& colour, int seed, double sigma) {
    cv::RNG rng(seed);
    // Signed 16-bit values hold the negative half of the noise; the sum is saturated to 0..255
    // when it is stored in 8 bits.
    cv::Mat noise(colour.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
    cv::Mat noisy;
    cv::add(colour, noise, noisy, cv::noArray(), CV_8UC3);
    return noisy;
}

// Intersection over union: 1 for equal masks, 0 for disjoint ones. At least one mask must have a
// set pixel, or the quotient is 0 / 0.
double Overlap(const cv::Mat& a, const cv::Mat& b) {
    return static_cast<double>(cv::countNonZero(a & b)) / cv::countNonZero(a | b);
}

TEST(MendMask, RefinesAShiftedMaskOntoTheDisc) {
    cv::Mat clean(120, 160, CV_8UC3, kGreen);
    cv::circle(clean, cv::Point(80, 60), 25, kPink, cv::FILLED);
    const cv::Mat colour = Noisy(clean, 1, 10);
    const cv::Mat original = colour.clone();
    cv::Mat disc = cv::Mat::zeros(colour.size(), CV_8UC1);
    cv::circle(disc, cv::Point(80, 60), 25, cv::Scalar(255), cv::FILLED);
    cv::Mat rough = cv::Mat::zeros(colour.size(), CV_8UC1);
    cv::circle(rough, cv::Point(87, 65), 23, cv::Scalar(255), cv::FILLED);
    rough(cv::Rect(5, 5, 4, 4)).setTo(255);  // a stray speck, dropped

    // The grown region is the outer limit for the refined mask, which is checked against it
    // further down.
    cv::Mat grown = rough.clone();
    int l, t, r, b;
    ASSERT_TRUE(PrepareMask(grown, l, t, r, b));

    cv::Mat mask = rough.clone();
    const Mended run = Mend(colour, mask);
    EXPECT_GT(Overlap(mask, disc), 0.95);
    EXPECT_GT(Overlap(mask, disc), Overlap(rough, disc) + 0.2);

    ASSERT_FALSE(run.changed.empty());
    ASSERT_LE(run.changed.size(), 7u);
    EXPECT_EQ(run.logLines, static_cast<int>(run.changed.size()));
    for (size_t i = 0; i + 1 < run.changed.size(); ++i) EXPECT_GT(run.changed[i], 50);
    // A run of fewer than seven passes must have ended on a small change. At seven the limit may
    // have ended it, so the last count is left open.
    if (run.changed.size() < 7) {
        EXPECT_LE(run.changed.back(), 50);
    }

    EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
    cv::Mat labels(mask.size(), CV_32SC1);
    std::vector<RegionRecord> regions;
    ImageRegions::GetImageRegions(mask, labels, regions);
    EXPECT_EQ(regions.size(), 1u);
    EXPECT_EQ(cv::countNonZero(mask & ~grown), 0);  // fixed background stays background
    cv::Mat diff;
    cv::absdiff(colour, original, diff);
    EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0);
}

// The true region is the grown square except a notch in its edge; the first pass
// takes the notch out and nothing else. A notch of 50 pixels ends the passes
// there, one of 51 needs a second pass.
TEST(MendMask, StopsOnceAPassChangesAtMostFiftyPixels) {
    struct Case {
        cv::Size notch;
        std::vector<int> changed;
    };
    // Sizes are width by height: 5 x 10 = 50 is small enough to stop, while 3 x 17 and 17 x 3 = 51
    // are not, and their second pass finds nothing left to change. The final areas are 3600 - 50 =
    // 3550 and 3600 - 51 = 3549.
    for (const Case& c : {Case{{5, 10}, {50}}, Case{{3, 17}, {51, 0}}, Case{{17, 3}, {51, 0}}}) {
        cv::Mat clean(120, 160, CV_8UC3, kGreen);
        clean(cv::Rect(50, 30, 60, 60)).setTo(kPink);  // the 20 x 20 square grown by 20
        clean(cv::Rect(cv::Point(50, 40), c.notch)).setTo(kGreen);
        cv::Mat mask = cv::Mat::zeros(clean.size(), CV_8UC1);
        mask(cv::Rect(70, 50, 20, 20)).setTo(255);
        const Mended run = Mend(Noisy(clean, 2, 4), mask);
        EXPECT_EQ(run.changed, c.changed) << c.notch;
        EXPECT_EQ(run.logLines, static_cast<int>(c.changed.size()));
        EXPECT_EQ(cv::countNonZero(mask), 60 * 60 - c.notch.area());
    }
}

// A radial colour ramp has no edge to settle on: the boundary creeps outward
// pass after pass, and the seventh pass is the last.
TEST(MendMask, RunsAtMostSevenPasses) {
    cv::Mat ramp(120, 160, CV_8UC3);
    for (int y = 0; y < ramp.rows; ++y)
        for (int x = 0; x < ramp.cols; ++x) {
            // Three levels per pixel of distance, capped at 255 from 85 pixels on: the starting
            // circle's edge, 20 pixels out, has 60, and the corner at distance 100 would give 300.
            const int v = std::min(255, static_cast<int>(std::hypot(x - 80, y - 60) * 3));
            ramp.at<cv::Vec3b>(y, x) = cv::Vec3b(v, 255 - v, 128);
        }
    cv::Mat mask = cv::Mat::zeros(ramp.size(), CV_8UC1);
    cv::circle(mask, cv::Point(80, 60), 20, cv::Scalar(255), cv::FILLED);
    const Mended run = Mend(Noisy(ramp, 3, 12), mask);
    ASSERT_EQ(run.changed.size(), 7u);
    EXPECT_EQ(run.logLines, 7);
    // The seventh count is above 50 as well, so the pass limit ended the run and not a small
    // change.
    for (int changed : run.changed) EXPECT_GT(changed, 50);
}

TEST(MendMask, LeavesSmallRegionsUnrefined) {
    const cv::Mat colour = Noisy(cv::Mat(60, 80, CV_8UC3, kGreen), 4, 10);
    cv::Mat mask = cv::Mat::zeros(colour.size(), CV_8UC1);
    // 195 is below the 200 pixels that PrepareMask asks for. No pass runs, yet the 25-pixel region
    // added next is dropped, and the larger one stays at 195, neither grown nor cut.
    mask(cv::Rect(10, 10, 15, 13)).setTo(255);  // 195 pixels
    mask(cv::Rect(50, 40, 5, 5)).setTo(255);
    const Mended run = Mend(colour, mask);
    EXPECT_TRUE(run.changed.empty());
    EXPECT_EQ(run.logLines, 0);
    EXPECT_EQ(cv::countNonZero(mask), 195);
    EXPECT_EQ(cv::countNonZero(mask(cv::Rect(10, 10, 15, 13))), 195);

    cv::Mat empty = cv::Mat::zeros(colour.size(), CV_8UC1);
    EXPECT_TRUE(Mend(colour, empty).changed.empty());
    EXPECT_EQ(cv::countNonZero(empty), 0);
}

}  // namespace
