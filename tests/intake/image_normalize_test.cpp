// Border trimming against a slow reference that turns the picture with copies
// (flips and transpositions) so that every side is trimmed as a top.
#include "intake/image_normalize.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

namespace {

// Counts the leading rows whose largest and smallest value differ by at most 30; the first row
// past that ends the count, whatever follows. Takes one 8-bit channel with at least one column,
// since column 0 is read first.
int ReferenceCountUniformRows(const cv::Mat& plane) {
    if (plane.rows <= 0) return 0;
    for (int y = 0; y < plane.rows; ++y) {
        uchar lo = plane.at<uchar>(y, 0), hi = lo;
        for (int x = 0; x < plane.cols; ++x) {
            lo = std::min(lo, plane.at<uchar>(y, x));
            hi = std::max(hi, plane.at<uchar>(y, x));
        }
        if (hi - lo > 30) return y;
    }
    return plane.rows;
}

// Narrows view past its uniform top rows, without copying pixels, and returns how many went.
// Starting from rows - 1 keeps one row even when all are uniform: 5 uniform rows give 4.
int ReferenceTrimTopRows(cv::Mat& view) {
    int candidate = view.rows - 1;
    std::vector<cv::Mat> planes;
    cv::split(view, planes);
    // A row is border only if it is uniform in every channel, hence the smallest count of all
    // planes.
    for (const cv::Mat& plane : planes)
        candidate = std::min(candidate, ReferenceCountUniformRows(plane));
    if (candidate > 0 && candidate < view.rows) view = view.rowRange(candidate, view.rows);
    return candidate;
}

// Flip code 0 reverses the order of the rows, so the bottom row comes first.
cv::Mat Flipped(const cv::Mat& m) {
    cv::Mat out;
    cv::flip(m, out, 0);
    return out;
}

// Rows and columns change places, so the leftmost column becomes the first row.
cv::Mat Transposed(const cv::Mat& m) {
    cv::Mat out;
    cv::transpose(m, out);
    return out;
}

// A pass trims top, bottom, left and right in that order, so columns are judged only over the rows
// still left. Passes repeat because trimming one side can make another uniform.
cv::Mat ReferenceTrimBorders(const cv::Mat& img) {
    cv::Mat work = img.clone();
    for (;;) {
        cv::Mat view = work;
        const int top = ReferenceTrimTopRows(view);
        view = Flipped(view);
        const int bottom = ReferenceTrimTopRows(view);
        view = Transposed(view);
        const int left = ReferenceTrimTopRows(view);
        view = Flipped(view);
        const int right = ReferenceTrimTopRows(view);
        // Undoes the turns: after this flip and the transposition the picture is upside down, and
        // the last flip sets it upright for the next pass.
        view = Flipped(view);
        work = Flipped(Transposed(view));
        // A pass that trims nothing ends the loop; any other takes away at least one row or
        // column, so the end is reached.
        if (top + bottom + left + right == 0) return work;
    }
}

// Size and type come first because cv::norm throws on matrices that do not match.
bool SamePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Both bounds are included and must lie within 0 to 255 to survive the cast. The values come from
// the shared rng, so each call changes what later calls draw.
cv::Mat Noise(int width, int height, int lo, int hi, std::mt19937& rng) {
    cv::Mat m(height, width, CV_8UC3);
    std::uniform_int_distribution<int> sample(lo, hi);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) m.ptr<uchar>(y)[x] = static_cast<uchar>(sample(rng));
    return m;
}

TEST(CountUniformRows, SpreadOfThirtyIsBorderThirtyOneIsNot) {
    struct Case {
        std::vector<std::vector<uchar>> rows;
        int expected;
    };
    // In the first case row 2 spreads 31 and ends the count at 2, although row 3 is uniform. In
    // the second 255 - 225 is 30, so both rows count.
    const std::vector<Case> cases = {
        {{{100, 130, 115}, {0, 30, 0}, {200, 231, 200}, {5, 5, 5}}, 2},
        {{{7, 7, 7}, {255, 225, 240}}, 2},
        {{{0, 31, 0}, {9, 9, 9}}, 0},
        {{{200, 169}}, 0},
        {{{42}}, 1},
    };
    for (const Case& c : cases) {
        cv::Mat plane(static_cast<int>(c.rows.size()), static_cast<int>(c.rows[0].size()), CV_8UC1);
        for (int y = 0; y < plane.rows; ++y)
            for (int x = 0; x < plane.cols; ++x) plane.at<uchar>(y, x) = c.rows[y][x];
        EXPECT_EQ(ImageNormalize::CountUniformRows(plane), c.expected) << plane;
    }
    EXPECT_EQ(ImageNormalize::CountUniformRows(cv::Mat(0, 5, CV_8UC1)), 0);
}

TEST(TrimTopRows, NarrowsTheViewWithoutCopyingAndJudgesEveryChannel) {
    // Rows 0-2 are uniform in all channels; row 3 spreads 31 in channel c only.
    for (int c = 0; c < 3; ++c) {
        cv::Mat img(6, 4, CV_8UC3, cv::Scalar(50, 60, 70));
        img.row(1).setTo(cv::Scalar(200, 10, 90));
        img.at<cv::Vec3b>(2, 3) = cv::Vec3b(80, 90, 100);  // spread 30 in each channel
        // The rest of row 3 holds 50 + 10 * c in this channel, so 31 more is just past the limit:
        // 81 against 50 for channel 0.
        img.at<cv::Vec3b>(3, 0)[c] = static_cast<uchar>(50 + 10 * c + 31);
        cv::Mat view = img;
        EXPECT_EQ(ImageNormalize::TrimTopRows(view), 3) << "channel " << c;
        // The view starts three rows into the pixels of img itself and keeps its row step.
        EXPECT_EQ(view.data, img.data + 3 * img.step);
        EXPECT_EQ(view.step, img.step);
        EXPECT_EQ(view.rows, 3);
        EXPECT_EQ(view.cols, 4);
    }
    cv::Mat uniform(5, 3, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_EQ(ImageNormalize::TrimTopRows(uniform), 4);  // the last row stays
    EXPECT_EQ(uniform.rows, 1);
}

TEST(TrimBorders, BandsOfDifferentColoursOnEverySideLeaveTheContent) {
    std::mt19937 rng(7);
    const cv::Mat content = Noise(40, 30, 0, 255, rng);
    // 39 rows by 49 columns: the content sits at x 3, y 5, with 6 columns to its right and 4 rows
    // below.
    cv::Mat img(30 + 5 + 4, 40 + 3 + 6, CV_8UC3, cv::Scalar(0, 0, 255));
    content.copyTo(img(cv::Rect(3, 5, 40, 30)));
    // Full-width rows above and below, each band its own colour and slightly noisy.
    Noise(img.cols, 2, 0, 30, rng).copyTo(img.rowRange(0, 2));
    img.rowRange(2, 5).setTo(cv::Scalar(255, 255, 255));
    img.rowRange(35, 37).setTo(cv::Scalar(0, 128, 0));
    Noise(img.cols, 2, 225, 255, rng).copyTo(img.rowRange(37, 39));
    // Columns beside the content, between the row bands.
    img(cv::Rect(0, 5, 1, 30)).setTo(cv::Scalar(10, 20, 30));
    // Over the full height these columns cross the row bands and are not uniform; they become
    // borders once the rows are trimmed.
    img(cv::Rect(1, 5, 2, 30)).setTo(cv::Scalar(90, 90, 90));
    img(cv::Rect(43, 5, 6, 30)).setTo(cv::Scalar(255, 0, 255));
    const cv::Mat trimmed = ImageNormalize::TrimBorders(img);
    EXPECT_TRUE(SamePixels(trimmed, content));
    EXPECT_NE(trimmed.data, img.data);
}

TEST(TrimBorders, RepeatsPassesUntilNothingIsTrimmed) {
    // A black column runs through the white top band: the top rows are no
    // border until the first pass has taken the column away.
    std::mt19937 rng(8);
    cv::Mat img(20, 20, CV_8UC3, cv::Scalar(255, 255, 255));
    Noise(18, 16, 0, 255, rng).copyTo(img(cv::Rect(2, 4, 18, 16)));
    img.colRange(0, 2).setTo(cv::Scalar(0, 0, 0));
    // First pass: the top rows mix black and white, so only the 2 left columns go. Second pass:
    // the 4 white rows go. The third finds nothing and leaves 18x16.
    const cv::Mat trimmed = ImageNormalize::TrimBorders(img);
    EXPECT_TRUE(SamePixels(trimmed, img(cv::Rect(2, 4, 18, 16))));
}

TEST(TrimBorders, AUniformPictureBecomesOnePixel) {
    std::mt19937 rng(9);
    // Values from 100 to 130 spread 30 at most, so each row is border. The reference keeps the
    // last row and then its last pixel, so the bottom right pixel is expected.
    const cv::Mat img = Noise(37, 23, 100, 130, rng);
    const cv::Mat trimmed = ImageNormalize::TrimBorders(img);
    EXPECT_EQ(trimmed.size(), cv::Size(1, 1));
    EXPECT_TRUE(SamePixels(trimmed, ReferenceTrimBorders(img)));
}

TEST(TrimBorders, MatchesTheTurningReferenceOnRandomBandedPictures) {
    std::mt19937 rng(2024);
    // Spreads of 25 to 36 lie on both sides of the limit of 30.
    std::uniform_int_distribution<int> size(1, 150), colour(0, 255), spread(25, 36);
    for (int round = 0; round < 1500; ++round) {
        // Every tenth picture is wide and low, with wide stripes, so that
        // borders of hundreds of columns occur.
        const bool wide = round % 10 == 0;
        const int width = wide ? std::uniform_int_distribution<int>(300, 1500)(rng) : size(rng);
        const int height = wide ? std::uniform_int_distribution<int>(1, 12)(rng) : size(rng);
        const int widest = wide ? 400 : 12;
        cv::Mat img(height, width, CV_8UC3, cv::Scalar(colour(rng), colour(rng), colour(rng)));
        // Stripes right across the picture with spreads around the threshold,
        // then a noisy block of content somewhere inside.
        const int stripes = std::uniform_int_distribution<int>(0, 8)(rng);
        for (int s = 0; s < stripes; ++s) {
            const bool horizontal = colour(rng) < 128;
            const int extent = horizontal ? height : width;
            // The start lies inside and the end is cut at the edge, so a stripe is at least one
            // line wide: extent 10, from 9 and a draw of 12 give to = 10.
            const int from = std::uniform_int_distribution<int>(0, extent - 1)(rng);
            const int to =
                std::min(extent, from + std::uniform_int_distribution<int>(1, widest)(rng));
            // The base is at most 127 and the amount at most 36, so no value passes 163 and the
            // cast in Noise cannot wrap.
            const int base = colour(rng) / 2, amount = spread(rng);
            const cv::Rect band = horizontal ? cv::Rect(0, from, width, to - from)
                                             : cv::Rect(from, 0, to - from, height);
            Noise(band.width, band.height, base, base + amount, rng).copyTo(img(band));
        }
        // Pictures that miss this block hold only stripes and background, so trimming can go down
        // to very little.
        if (colour(rng) < 200) {
            const int x = std::uniform_int_distribution<int>(0, width - 1)(rng);
            const int y = std::uniform_int_distribution<int>(0, height - 1)(rng);
            const cv::Rect block(x, y, std::uniform_int_distribution<int>(1, width - x)(rng),
                                 std::uniform_int_distribution<int>(1, height - y)(rng));
            Noise(block.width, block.height, 0, 255, rng).copyTo(img(block));
        }
        const cv::Mat expected = ReferenceTrimBorders(img);
        ASSERT_TRUE(SamePixels(ImageNormalize::TrimBorders(img), expected))
            << "round " << round << ", " << width << "x" << height;
    }
}

}  // namespace

namespace {

// The picture as the import leaves it: trimmed, scaled bicubically to the
// shorter side, both sides rounded down to multiples of 8; empty where the
// trimmed picture is under half the length.
TEST(NormalizeImage, TrimsScalesAndRoundsToMultiplesOfEight) {
    std::mt19937 rng(5);
    struct Case {
        cv::Size content;
        int border;
        int shorterLen;
        cv::Size expected;  // empty: too small
    };
    const Case cases[] = {
        {{960, 560}, 20, 300, {512, 296}},  // 960 * 300 / 560 = 514.3
        {{400, 300}, 0, 300, {400, 296}},   // the shorter side rounded down too
        {{300, 700}, 7, 150, {144, 344}},
        {{140, 149}, 10, 300, {}},  // under half of 300 once the border is gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        cv::Mat photo(c.content.height + 2 * c.border, c.content.width + 2 * c.border, CV_8UC3,
                      cv::Scalar(40, 90, 200));
        Noise(c.content.width, c.content.height, 0, 255, rng)
            .copyTo(photo(cv::Rect(c.border, c.border, c.content.width, c.content.height)));
        cv::Mat trimmed;
        const cv::Mat normal = ImageNormalize::NormalizeImage(photo, c.shorterLen, &trimmed);
        EXPECT_EQ(trimmed.size(), c.content);
        ASSERT_EQ(normal.size(), c.expected);
        if (normal.empty()) continue;
        cv::Mat reference;
        cv::resize(ImageNormalize::TrimBorders(photo), reference, c.expected, 0, 0,
                   cv::INTER_CUBIC);
        EXPECT_TRUE(SamePixels(normal, reference));
    }
}

}  // namespace
