#include "matching/contour_match.h"

#include <gtest/gtest.h>

#include "tests/stage_fixtures.h"

namespace {

using namespace stage_fixtures;

struct AlignCase {
    double scale;
    double angleDegrees;
    cv::Point2d origin;
};

// The template is a right triangle, which has neither a mirror axis nor a
// half-turn symmetry, so a wrong sense of an axis or a mirrored fit shows.
TEST(AlignTemplate, FindsPositionScaleAndTurnOfTheRegion) {
    const cv::Mat shape = PolygonMask(cv::Size(120, 100), Triangle({10, 10}, 90, 60, 0));
    const std::vector<AlignCase> cases = {
        {1.0, 0, {60, 50}},     {1.5, 30, {150, 40}},    {0.7, 100, {200, 80}},
        {1.2, 180, {250, 200}}, {1.0, -135, {160, 220}}, {2.0, 200, {300, 150}},
    };
    for (const AlignCase& c : cases) {
        const cv::Mat region = PolygonMask(
            cv::Size(400, 300), Triangle(c.origin, 90 * c.scale, 60 * c.scale, c.angleDegrees));
        const cv::Mat aligned = stages::AlignTemplate(shape, region);
        ASSERT_EQ(aligned.size(), region.size());
        EXPECT_GE(IoU(aligned, region), 0.9) << "scale " << c.scale << " angle " << c.angleDegrees;
    }
}

TEST(AlignTemplate, StretchesTheTemplateToTheRegionsSpread) {
    // A disc matched to a 150 x 60 rectangle becomes the ellipse of the same
    // second moments: semi-axes side / sqrt(3).
    cv::Mat disc = cv::Mat::zeros(81, 81, CV_8U);
    cv::circle(disc, {40, 40}, 40, cv::Scalar(255), -1);
    cv::Mat region = cv::Mat::zeros(300, 400, CV_8U);
    region(cv::Rect(100, 120, 150, 60)).setTo(255);
    cv::Mat expected = cv::Mat::zeros(300, 400, CV_8U);
    cv::ellipse(expected, cv::Point(175, 150),
                cv::Size(cvRound(75 / std::sqrt(3.0) * 2), cvRound(30 / std::sqrt(3.0) * 2)), 0, 0,
                360, cv::Scalar(255), -1);
    EXPECT_GE(IoU(stages::AlignTemplate(disc, region), expected), 0.9);
}

TEST(AlignTemplate, EmptyMasksGiveNothing) {
    const cv::Mat empty = cv::Mat::zeros(50, 50, CV_8U);
    const cv::Mat square = PolygonMask({50, 50}, {{10, 10}, {30, 10}, {30, 30}, {10, 30}});
    EXPECT_TRUE(stages::AlignTemplate(empty, square).empty());
    EXPECT_TRUE(stages::AlignTemplate(square, empty).empty());
}

TEST(BlendShapes, WeightsMoveTheShapeFromRegionToTemplate) {
    // A square and a disc of about the same area about the same centre.
    cv::Mat square = cv::Mat::zeros(200, 200, CV_8U), disc = square.clone();
    square(cv::Rect(50, 50, 100, 100)).setTo(255);
    cv::circle(disc, {100, 100}, 56, cv::Scalar(255), -1);
    EXPECT_EQ(cv::countNonZero(stages::BlendShapes(square, disc, 1, 0) != square), 0);
    EXPECT_EQ(cv::countNonZero(stages::BlendShapes(square, disc, 0, 1) != disc), 0);

    const cv::Mat both = square & disc, either = square | disc;
    double previous = 0;
    for (double w : {0.25, 0.5, 0.75}) {
        const cv::Mat blend = stages::BlendShapes(square, disc, 1 - w, w);
        EXPECT_EQ(cv::countNonZero(both & ~blend), 0) << w;    // holds what both hold
        EXPECT_EQ(cv::countNonZero(blend & ~either), 0) << w;  // and nothing neither holds
        EXPECT_NE(cv::countNonZero(blend != square), 0) << w;
        EXPECT_NE(cv::countNonZero(blend != disc), 0) << w;
        const double towardsDisc = IoU(blend, disc);
        EXPECT_GT(towardsDisc, previous) << w;
        previous = towardsDisc;
    }
}

TEST(SnapToPartition, EachPartGoesWhollyToTheMajority) {
    cv::Mat labels(100, 100, CV_16U, cv::Scalar(1));
    labels(cv::Rect(50, 0, 50, 100)).setTo(2);
    labels(cv::Rect(0, 80, 100, 20)).setTo(3);
    cv::Mat mask = cv::Mat::zeros(100, 100, CV_8U);
    mask(cv::Rect(0, 0, 58, 70)).setTo(255);  // most of label 1, a little of 2 and none of 3
    cv::Mat expected = cv::Mat::zeros(100, 100, CV_8U);
    expected(cv::Rect(0, 0, 50, 80)).setTo(255);
    EXPECT_EQ(cv::countNonZero(stages::SnapToPartition(mask, labels) != expected), 0);
}

}  // namespace
