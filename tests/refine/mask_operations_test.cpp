/*
 * Checks the mask operations against hand-counted pixel totals and against a slow model built from
 * blur and threshold passes. Random blob masks go through both routes and the results must match
 * pixel for pixel, while fixed cases pin down sizes, clipping and the 200-pixel minimum. The
 * generators have fixed seeds, so a failing trial repeats on the next run. The growth model is
 * handed the largest region alone but PrepareMask the whole mask, so the choice of region must
 * agree too.
 */
#include "refine/mask_operations.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

// The growing steps as first described: a box blur followed by a threshold,
// pass after pass. The operations under test must give exactly this.
cv::Mat BlurGrow(const cv::Mat& mask, int passes, int box, double threshold) {
    // Both buffers are copies, so the caller's mask stays as it was, and zero passes give it back
    // unchanged.
    cv::Mat a = mask.clone(), b = mask.clone();
    for (int i = 0; i < passes; ++i) {
        cv::blur(a, b, cv::Size(box, box));
        // One 255 among zeros averages 255 / 25 = 10.2 in a 5 x 5 box and 255 / 9 = 28.3 in a 3 x
        // 3 box, above the thresholds of 1 and 10 used with them. On a mask of 0 and 255 each pass
        // therefore grows the region by 2 pixels or by 1.
        cv::compare(b, threshold, b, cv::CMP_GE);
        std::swap(a, b);
    }
    return a;
}

cv::Mat RandomBlobs(cv::RNG& rng, cv::Size size) {
    cv::Mat mask(size, CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < 6; ++i) {
        // Centres may lie up to 5 pixels outside, so that the border cuts some blobs off. The
        // upper bound of uniform is left out: radii run from 1 to 24, greys from 1 to 255.
        const cv::Point centre(rng.uniform(-5, size.width + 5), rng.uniform(-5, size.height + 5));
        cv::circle(mask, centre, rng.uniform(1, 25), cv::Scalar(rng.uniform(1, 256)), cv::FILLED);
    }
    return mask;
}

int Count(const cv::Mat& mask) { return cv::countNonZero(mask); }

TEST(KeepLargestRegion, KeepsOnlyTheLargest) {
    cv::Mat mask(40, 60, CV_8UC1, cv::Scalar(0));
    EXPECT_EQ(KeepLargestRegion(mask, mask), 0);
    EXPECT_EQ(Count(mask), 0);

    mask(cv::Rect(1, 1, 5, 6)).setTo(255);     // 30
    mask(cv::Rect(20, 5, 25, 20)).setTo(255);  // 500
    mask.at<uchar>(0, 0) = 255;                // touches the 30 at a corner only
    // Filled with 9 beforehand, so a pixel the call did not write would show in the count of nines
    // below.
    cv::Mat kept(mask.size(), CV_8UC1, cv::Scalar(9));
    EXPECT_EQ(KeepLargestRegion(mask, kept), 500);
    EXPECT_EQ(Count(kept), 500);
    EXPECT_EQ(Count(kept(cv::Rect(20, 5, 25, 20))), 500);
    EXPECT_EQ(Count(kept == 9), 0);

    // Corner-touching squares are separate regions; only the larger survives.
    cv::Mat corners(10, 10, CV_8UC1, cv::Scalar(0));
    corners(cv::Rect(0, 0, 3, 3)).setTo(255);
    corners(cv::Rect(3, 3, 4, 4)).setTo(255);
    // The squares meet only at (2, 2) and (3, 3). Joined through that corner they would count 9 +
    // 16 = 25.
    EXPECT_EQ(KeepLargestRegion(corners, corners), 16);
    EXPECT_EQ(Count(corners(cv::Rect(0, 0, 3, 3))), 0);
}

TEST(PrepareMask, GrowsAndBoxesASquare) {
    cv::Mat mask(300, 400, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(100, 100, 20, 20)).setTo(255);
    mask.at<uchar>(10, 10) = 255;  // a smaller region, dropped
    int l = -1, t = -1, r = -1, b = -1;
    ASSERT_TRUE(PrepareMask(mask, l, t, r, b));
    // Ten passes of 2 pixels add 20 on each side: 100..119 becomes 80..139. The box adds 17 more,
    // giving 63 and 156, both inclusive.
    EXPECT_EQ(cv::boundingRect(mask), cv::Rect(80, 80, 60, 60));
    EXPECT_EQ(Count(mask), 60 * 60);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{63, 63, 156, 156}));
}

TEST(PrepareMask, ClipsAtTheBorder) {
    struct Case {
        cv::Rect region;
        std::vector<int> box;  // left, top, right, bottom
    };
    // 100 x 80 mask. The region at the top left grows to 0..39 x 0..39 (dx = dy = 11).
    const std::vector<Case> cases = {
        {cv::Rect(0, 0, 20, 20), {0, 0, 50, 50}},
        {cv::Rect(80, 60, 20, 20), {49, 29, 99, 79}},
        {cv::Rect(0, 30, 100, 10), {0, 0, 99, 73}},  // grows to rows 10..59, dy = 14
    };
    for (const Case& c : cases) {
        cv::Mat mask(80, 100, CV_8UC1, cv::Scalar(0));
        mask(c.region).setTo(255);
        int l = -1, t = -1, r = -1, b = -1;
        ASSERT_TRUE(PrepareMask(mask, l, t, r, b));
        EXPECT_EQ((std::vector<int>{l, t, r, b}), c.box);
    }
}

TEST(PrepareMask, NeedsTwoHundredPixels) {
    for (int pixels : {199, 200}) {
        cv::Mat mask(80, 80, CV_8UC1, cv::Scalar(0));
        mask(cv::Rect(5, 5, 10, 19)).setTo(255);  // 190
        // The strip continues the block downwards, so the two form one region of 199 or 200
        // pixels.
        mask(cv::Rect(5, 24, pixels - 190, 1)).setTo(255);
        mask(cv::Rect(70, 70, 3, 3)).setTo(255);  // a second region, dropped either way
        int l = -1, t = -1, r = -1, b = -1;
        EXPECT_EQ(PrepareMask(mask, l, t, r, b), pixels == 200);
        if (pixels == 199) {
            // A refusal still drops the smaller region, but neither grows the mask nor writes the
            // box.
            EXPECT_EQ(Count(mask), 199);
            EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{-1, -1, -1, -1}));
        } else {
            EXPECT_EQ(Count(mask(cv::Rect(70, 70, 3, 3))), 0);
            EXPECT_GE(l, 0);
        }
    }
}

TEST(PrepareMask, GrowsExactlyLikeTheBlurPasses) {
    cv::RNG rng(11);
    for (int trial = 0; trial < 30; ++trial) {
        cv::Mat mask = RandomBlobs(rng, cv::Size(rng.uniform(20, 90), rng.uniform(20, 90)));
        cv::Mat largest = mask.clone();
        if (KeepLargestRegion(mask, largest) < 200) continue;
        int l, t, r, b;
        ASSERT_TRUE(PrepareMask(mask, l, t, r, b));
        EXPECT_EQ(Count(mask != BlurGrow(largest, 10, 5, 1.0)), 0) << "trial " << trial;
        // Right and bottom are inclusive, hence the + 1. Equal counts mean that no grown pixel
        // lies outside the box.
        EXPECT_EQ(Count(mask), Count(mask(cv::Rect(l, t, r - l + 1, b - t + 1))));
    }
}

TEST(DrawRegionOutline, PaintsTheBandLikeTheBlurPasses) {
    cv::RNG rng(5);
    const cv::Scalar red(0, 0, 255, 0);
    for (int trial = 0; trial < 30; ++trial) {
        const cv::Mat grey = RandomBlobs(rng, cv::Size(rng.uniform(1, 70), rng.uniform(1, 70)));
        cv::Mat colour(grey.size(), CV_8UC3);
        rng.fill(colour, cv::RNG::UNIFORM, 0, 256);

        cv::Mat binary;
        cv::compare(grey, 50.0, binary, cv::CMP_GE);
        cv::Mat band;
        // The grown mask contains the binary one and both hold 0 or 255, so the difference is 255
        // just in the ring around the region.
        cv::addWeighted(BlurGrow(binary, 5, 3, 10.0), 1.0, binary, -1.0, 0.0, band);
        cv::Mat expected = colour.clone();
        expected.setTo(red, band);

        cv::Mat mask = grey.clone();
        DrawRegionOutline(mask, colour, red);
        EXPECT_EQ(Count(mask != binary), 0) << "trial " << trial;
        cv::Mat diff;
        cv::absdiff(colour, expected, diff);
        EXPECT_EQ(Count(diff.reshape(1)), 0) << "trial " << trial;
    }
}

TEST(DrawRegionOutline, BandAtTheBorderAndAroundGreyValues) {
    cv::Mat mask(30, 30, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(0, 0, 10, 10)).setTo(100);  // at the border, grey but above 50
    mask(cv::Rect(20, 20, 5, 5)).setTo(49);   // below 50: background
    cv::Mat colour(mask.size(), CV_8UC3, cv::Scalar(1, 2, 3));
    DrawRegionOutline(mask, colour, cv::Scalar(0, 0, 255, 0));

    EXPECT_EQ(Count(mask == 255), 100);
    EXPECT_EQ(Count(mask == 0), 800);
    std::vector<cv::Mat> channels;
    cv::split(colour, channels);
    const cv::Mat painted = channels[2] == 255;
    // Five passes of 1 pixel turn the 10 x 10 corner square into 15 x 15, as it cannot grow left
    // or up: 225 - 100 = 125 painted pixels.
    EXPECT_EQ(Count(painted), 15 * 15 - 100);  // the band stops at the image's edges
    EXPECT_EQ(Count(painted(cv::Rect(0, 0, 15, 15))), 15 * 15 - 100);
    EXPECT_EQ(Count(channels[0](cv::Rect(0, 0, 10, 10)) == 1), 100);  // inside: unpainted

    cv::Mat empty(8, 8, CV_8UC1, cv::Scalar(0));
    cv::Mat untouched(8, 8, CV_8UC3, cv::Scalar(4, 5, 6));
    DrawRegionOutline(empty, untouched, cv::Scalar(0, 0, 255, 0));
    EXPECT_EQ(Count(untouched.reshape(1) != cv::Mat(8, 8, CV_8UC3, cv::Scalar(4, 5, 6)).reshape(1)),
              0);
}

}  // namespace
