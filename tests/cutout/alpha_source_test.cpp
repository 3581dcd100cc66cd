#include "cutout/alpha_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace {

TEST(AlphaSource, NamesAreParsedExactly) {
    const struct {
        const char* text;
        bool valid;
        AlphaSource source;
    } cases[] = {{"mask", true, AlphaSource::Mask},   {"map", true, AlphaSource::Map},
                 {"blend", true, AlphaSource::Blend}, {"Mask", false, AlphaSource::Mask},
                 {"", false, AlphaSource::Mask},      {"maps", false, AlphaSource::Mask}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AlphaSource source = AlphaSource::Mask;
        EXPECT_EQ(ParseAlphaSource(c.text, &source), c.valid);
        if (c.valid) {
            EXPECT_EQ(source, c.source);
        }
    }
}

// An object the network is unsure of: its map is 0.3 to 0.45 inside, fading
// to a faint haze over the background over six pixels. Taken as it is, the
// object would be a ghost, its interior below one half; its matte is opaque
// inside, clear outside and soft only in a band along the map's edge. A blank
// map stays blank, and a confident map's opaque inside stays opaque.
TEST(AlphaSource, TheMapsMatteIsOpaqueInsideAndSoftOnlyAtItsEdge) {
    cv::Mat map(60, 80, CV_8U, cv::Scalar(4));
    const cv::Rect object(20, 15, 40, 30);
    for (int y = 0; y < map.rows; ++y)
        for (int x = 0; x < map.cols; ++x) {
            const int inside = std::min(
                {x - object.x, object.br().x - 1 - x, y - object.y, object.br().y - 1 - y});
            const int interior = 78 + (x * 7 + y * 3) % 37;  // 78 to 114: unsure all over
            if (inside >= 0) map.at<uchar>(y, x) = std::min(interior, 4 + inside * interior / 6);
        }
    const cv::Rect deep(object.x + 6, object.y + 6, object.width - 12, object.height - 12);
    ASSERT_EQ(cv::countNonZero(map(deep) >= 128), 0);  // a ghost as the map has it

    const cv::Mat matte = SourceAlpha(AlphaSource::Map, cv::Mat::zeros(map.size(), CV_8U), map);
    EXPECT_EQ(cv::countNonZero(matte(deep) != 255), 0);
    cv::Mat outside(map.size(), CV_8U, cv::Scalar(255));
    outside(object).setTo(0);
    EXPECT_EQ(cv::countNonZero(matte & outside), 0);
    cv::Mat band = cv::Mat::zeros(map.size(), CV_8U);
    band(object).setTo(255);
    band(deep).setTo(0);
    const cv::Mat soft = (matte > 0) & (matte < 255);
    EXPECT_GE(cv::countNonZero(soft & band), 2 * (object.width + object.height));
    EXPECT_EQ(cv::countNonZero(soft & ~band), 0);
    EXPECT_EQ(cv::countNonZero(MapMatte(cv::Mat::zeros(20, 20, CV_8U))), 0);
    cv::Mat confident = cv::Mat::zeros(20, 20, CV_8U);
    confident(cv::Rect(5, 5, 10, 10)).setTo(255);
    EXPECT_EQ(cv::countNonZero(MapMatte(confident) != confident), 0);
}

// The blend is the refined mask away from its edge, the map's soft value near
// it: a map that reaches past the mask far from its edge changes nothing
// there, and the map's values within the band come through unchanged, but for
// a faint haze, which is cleared.
TEST(AlphaSource, BlendTakesTheMapOnlyNearTheMasksEdge) {
    cv::Mat refined = cv::Mat::zeros(60, 80, CV_8U);
    refined(cv::Rect(20, 15, 40, 30)).setTo(250);  // grey as a JPEG leaves it
    cv::Mat map(60, 80, CV_8U, cv::Scalar(100));
    map(cv::Rect(0, 0, 10, 10)).setTo(255);           // far outside the mask
    map(cv::Rect(61, 20, 1, 6)).setTo(kMapSnap - 1);  // a faint haze within the band

    EXPECT_EQ(cv::countNonZero(SourceAlpha(AlphaSource::Mask, refined, map) != (refined >= 50)), 0);
    const cv::Mat blend = SourceAlpha(AlphaSource::Blend, refined, map);
    for (const cv::Point p : {cv::Point(20, 30), cv::Point(19, 30), cv::Point(22, 15),
                              cv::Point(59, 44), cv::Point(60 + kBlendBand - 1, 30)})
        EXPECT_EQ(blend.at<uchar>(p), 100) << p;
    EXPECT_EQ(blend.at<uchar>(30, 40), 255);  // deep inside
    EXPECT_EQ(blend.at<uchar>(5, 5), 0);      // where only the map saw something
    EXPECT_EQ(blend.at<uchar>(30, 20 - kBlendBand - 1), 0);
    EXPECT_EQ(blend.at<uchar>(22, 61), 0);  // the haze cleared
}

// Scaled up, a soft alpha keeps its clear and opaque parts exactly and nothing
// lies outside the kept box; its soft values follow the photograph's edge: a
// ramp of the alpha across a sharp colour edge steps where the colour does.
TEST(AlphaSource, SoftAlphaIsScaledUpAlongThePhotographsEdges) {
    cv::Mat photo(200, 240, CV_8UC3, cv::Scalar(40, 60, 80));
    const cv::Rect kept(20, 10, 200, 180);
    photo(cv::Rect(kept.x + 100, 0, 240 - kept.x - 100, 200)).setTo(cv::Scalar(200, 190, 180));
    // The object is the right half of the box; the soft alpha ramps over 6 of its
    // 50 pixels, centred on the edge.
    cv::Mat soft(45, 50, CV_8U);
    for (int x = 0; x < soft.cols; ++x)
        soft.col(x).setTo(cv::saturate_cast<uchar>((x - 25 + 3.5) * 255.0 / 7));
    const cv::Mat alpha = SoftCutoutAlpha(photo, soft, kept);
    ASSERT_EQ(alpha.size(), photo.size());
    cv::Mat outside = cv::Mat::ones(alpha.size(), CV_8U);
    outside(kept).setTo(0);
    EXPECT_EQ(cv::countNonZero(alpha & outside), 0);
    const cv::Mat row = alpha(cv::Rect(kept.x, 100, kept.width, 1));
    EXPECT_EQ(row.at<uchar>(0, 10), 0);
    EXPECT_EQ(row.at<uchar>(0, 190), 255);
    // Bilinear scaling alone spreads the ramp over about 28 pixels in even steps
    // of about 9; the filter puts one large step where the colour changes and
    // keeps the ramp's softness where the photograph is flat.
    int largest = 0, at = -1;
    for (int x = 1; x < row.cols; ++x) {
        const int step = row.at<uchar>(0, x) - row.at<uchar>(0, x - 1);
        if (step > largest) {
            largest = step;
            at = x;
        }
    }
    EXPECT_EQ(at, 100);
    EXPECT_GT(largest, 40);
    EXPECT_GT(row.at<uchar>(0, 92), 0);
    EXPECT_LT(row.at<uchar>(0, 108), 255);
}

}  // namespace
