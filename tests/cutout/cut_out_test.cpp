// The alpha of a cut-out: where the mask lands in the photograph's frame, and
// the tiled filtering against one filter over the whole box.
#include "cutout/cut_out.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "cutout/guided_filter.h"

namespace {

// A photograph: a noisy frame of flat colour around a textured background with
// a disc of another colour at the given centre.
cv::Mat Photo(cv::Size size, const cv::Rect& kept, cv::Point centre, int radius, unsigned seed) {
    cv::Mat photo(size, CV_8UC3, cv::Scalar(250, 250, 250));
    cv::Mat inner = photo(kept);
    std::mt19937 rng(seed);
    for (int y = 0; y < inner.rows; ++y)
        for (int x = 0; x < inner.cols; ++x)
            inner.at<cv::Vec3b>(y, x) =
                cv::Vec3b(60 + (x * 7 + y * 3) % 50, 90 + rng() % 20, 40 + (y * 5) % 40);
    cv::circle(photo, centre, radius, cv::Scalar(30, 40, 220), cv::FILLED, cv::LINE_AA);
    return photo;
}

// The mask of the disc as the pipeline would see it: the kept box scaled down.
cv::Mat Mask(const cv::Rect& kept, cv::Point centre, int radius, cv::Size maskSize) {
    cv::Mat full = cv::Mat::zeros(kept.size(), CV_8U);
    cv::circle(full, centre - kept.tl(), radius, 255, cv::FILLED);
    cv::Mat mask;
    cv::resize(full, mask, maskSize, 0, 0, cv::INTER_AREA);
    return mask;
}

TEST(CutoutAlpha, ZeroOutsideTheKeptBoxAndTheObjectWhereItIs) {
    const cv::Size size(420, 300);
    const cv::Rect kept(37, 21, 350, 260);
    const cv::Point centre(150, 170);
    const int radius = 70;
    const cv::Mat photo = Photo(size, kept, centre, radius, 1);
    const cv::Mat mask = Mask(kept, centre, radius, cv::Size(120, 88));
    for (const EdgeMode mode : {EdgeMode::Guided, EdgeMode::Bicubic}) {
        SCOPED_TRACE(mode == EdgeMode::Guided ? "guided" : "bicubic");
        const cv::Mat alpha = CutoutAlpha(photo, mask, kept, mode);
        ASSERT_EQ(alpha.size(), size);
        ASSERT_EQ(alpha.type(), CV_8U);
        cv::Mat outside = cv::Mat::ones(size, CV_8U);
        outside(kept).setTo(0);
        EXPECT_EQ(cv::countNonZero(alpha & outside), 0);
        EXPECT_EQ(alpha.at<uchar>(centre), 255);
        EXPECT_EQ(alpha.at<uchar>(centre.y, centre.x + radius - 8), 255);
        EXPECT_EQ(alpha.at<uchar>(centre.y, centre.x + radius + 8), 0);
        EXPECT_EQ(alpha.at<uchar>(kept.y + 5, kept.x + kept.width - 5), 0);
        // The alpha's centre of mass is the disc's.
        const cv::Moments m = cv::moments(alpha);
        EXPECT_NEAR(m.m10 / m.m00, centre.x, 1.0);
        EXPECT_NEAR(m.m01 / m.m00, centre.y, 1.0);
    }
}

// Filtering only around the mask's edge, a piece at a time and a band of rows
// at a time, gives what one filter over the whole box gives. A ragged mask puts
// edges in many tiles and runs of tiles; the boxes are far larger than one
// tile, and the wide one's runs are longer than the widest piece.
TEST(CutoutAlpha, TiledFilterEqualsTheFilterOverTheWholeBox) {
    cv::Mat ragged = cv::Mat::zeros(68, 87, CV_8U);
    cv::circle(ragged, cv::Point(30, 30), 20, 255, cv::FILLED);
    cv::rectangle(ragged, cv::Rect(60, 5, 20, 60), 255, cv::FILLED);
    ragged.at<uchar>(60, 10) = 255;        // one stray pixel
    ragged.row(67).colRange(0, 40) = 255;  // touching the box's edge
    cv::Mat strewn = cv::Mat::zeros(34, 227, CV_8U);
    std::mt19937 rng(3);
    for (int i = 0; i < 50; ++i)
        cv::circle(strewn, cv::Point(rng() % 227, rng() % 34), 2 + rng() % 4, 255, cv::FILLED);
    strewn.row(10) = 255;  // an edge along the whole width
    const struct {
        cv::Size size;
        cv::Rect kept;  // odd: the halved fits pad the last row and column
        cv::Mat mask;
    } cases[] = {{cv::Size(900, 700), cv::Rect(13, 9, 871, 681), ragged},
                 {cv::Size(2300, 360), cv::Rect(7, 5, 2271, 341), strewn}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const cv::Mat photo = Photo(c.size, c.kept, cv::Point(300, 300), 200, 2);
        const cv::Mat alpha = CutoutAlpha(photo, c.mask, c.kept, EdgeMode::Guided);

        cv::Mat binary, scaled;
        cv::compare(c.mask, 50, binary, cv::CMP_GE);
        cv::resize(binary, scaled, c.kept.size(), 0, 0, cv::INTER_CUBIC);
        cv::Mat whole;
        CutoutFilter(10.0).Apply(photo(c.kept), scaled).convertTo(whole, CV_8U, 255.0);
        scaled.copyTo(whole, (scaled == 0) | (scaled == 255));
        cv::Mat difference;
        cv::absdiff(alpha(c.kept), whole, difference);
        double largest = 0;
        cv::minMaxLoc(difference, nullptr, &largest);
        EXPECT_LE(largest, 1.0);
        EXPECT_LT(cv::countNonZero(difference), 50);
    }
}

// The point of the guided filter: against the true shape the filtered alpha
// errs less than the scaled mask, most of all along the edge.
TEST(CutoutAlpha, GuidedEdgeIsCloserToTheTrueShapeThanBicubic) {
    const cv::Size size(1200, 900);
    const cv::Rect kept(0, 0, 1200, 900);
    const cv::Point centre(560, 430);
    const int radius = 300;
    const cv::Mat photo = Photo(size, kept, centre, radius, 4);
    const cv::Mat mask = Mask(kept, centre, radius, cv::Size(200, 150));  // scaled 6 times
    cv::Mat truth = cv::Mat::zeros(size, CV_8U);
    cv::circle(truth, centre, radius, 255, cv::FILLED, cv::LINE_AA);
    double error[2];
    for (const EdgeMode mode : {EdgeMode::Guided, EdgeMode::Bicubic}) {
        cv::Mat difference;
        cv::absdiff(CutoutAlpha(photo, mask, kept, mode), truth, difference);
        error[mode == EdgeMode::Guided ? 0 : 1] = cv::mean(difference)[0];
    }
    EXPECT_LT(error[0], 0.75 * error[1]) << error[0] << " against " << error[1];
}

TEST(CutoutAlpha, FourthChannelOfThePhotograph) {
    cv::Mat photo(3, 4, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::Mat alpha(3, 4, CV_8U, cv::Scalar(9));
    const cv::Mat bgra = WithAlpha(photo, alpha);
    ASSERT_EQ(bgra.type(), CV_8UC4);
    EXPECT_EQ(bgra.at<cv::Vec4b>(2, 3), cv::Vec4b(1, 2, 3, 9));
}

}  // namespace
