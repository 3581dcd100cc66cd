// The colour cut from a trimap: whatever the candidate's outline, the cut
// moves it to the object's colour edge within the undecided band, and fixed
// pixels stay on their side.
#include "stages/colour_cut.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "tests/stages/stage_fixtures.h"

namespace {

using namespace stage_fixtures;

// A trimap around a candidate disc: fixed object inside coreRadius, the
// candidate as the object's start, undecided out to nearRadius, fixed
// background beyond.
cv::Mat DiscTrimap(cv::Size size, cv::Point centre, int coreRadius, int candidateRadius,
                   int nearRadius) {
    cv::Mat trimap(size, CV_8U, cv::Scalar(stages::kTrimapBackground));
    cv::circle(trimap, centre, nearRadius, cv::Scalar(stages::kTrimapMaybeBackground), -1);
    cv::circle(trimap, centre, candidateRadius, cv::Scalar(stages::kTrimapMaybeObject), -1);
    cv::circle(trimap, centre, coreRadius, cv::Scalar(stages::kTrimapObject), -1);
    return trimap;
}

TEST(ColourCut, FollowsTheObjectsColourEdgeWhereverTheCandidateLies) {
    const cv::Point centre(180, 115);
    const int radius = 60;
    cv::Mat disc;
    const cv::Mat image = DiscOnTexture(centre, radius, &disc);
    const struct {
        const char* what;
        cv::Point offset;
        int candidate;
    } cases[] = {
        {"candidate too large", {0, 0}, radius + 18},
        {"candidate too small", {0, 0}, radius - 20},
        {"candidate off to one side", {16, -10}, radius},
    };
    for (const auto& c : cases) {
        const cv::Mat trimap =
            DiscTrimap(image.size(), centre + c.offset, 20, c.candidate, c.candidate + 35);
        const cv::Mat cut = stages::ColourCut(image, trimap, 3);
        ASSERT_EQ(cut.size(), image.size()) << c.what;
        ASSERT_EQ(cut.type(), CV_8UC1) << c.what;
        EXPECT_GE(IoU(cut, disc), 0.95) << c.what;
    }
}

TEST(ColourCut, FixedPixelsKeepTheirSideAndNoObjectGivesAnEmptyMask) {
    const cv::Point centre(180, 115);
    cv::Mat disc;
    const cv::Mat image = DiscOnTexture(centre, 60, &disc);

    // A patch of background fixed to the object stays in the mask, and a patch
    // of the disc fixed to the background stays out of it.
    cv::Mat trimap = DiscTrimap(image.size(), centre, 20, 60, 90);
    const cv::Rect fixedObject(20, 20, 30, 30), fixedBackground(170, 150, 15, 15);
    trimap(fixedObject).setTo(stages::kTrimapObject);
    trimap(fixedBackground).setTo(stages::kTrimapBackground);
    const cv::Mat cut = stages::ColourCut(image, trimap, 3);
    EXPECT_EQ(cv::countNonZero(cut(fixedObject)), fixedObject.area());
    EXPECT_EQ(cv::countNonZero(cut(fixedBackground)), 0);

    for (const unsigned char start : {stages::kTrimapBackground, stages::kTrimapMaybeBackground}) {
        const cv::Mat none = cv::Mat(image.size(), CV_8U, cv::Scalar(start));
        EXPECT_EQ(cv::countNonZero(stages::ColourCut(image, none, 3)), 0);
    }
}

}  // namespace
