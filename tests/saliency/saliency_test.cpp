// The saliency cut's kernels against plain slow versions, and its map and
// seed on pictures painted in code.
#include "saliency/saliency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "saliency/boundary_connectivity.h"
#include "segment/partition.h"
#include "tests/stage_fixtures.h"

namespace {

using stage_fixtures::IoU;

// The minimum barrier distance by the raster scan as it is written down, one
// channel and one pixel at a time: forward, backward, forward; each pixel
// takes the path of an already visited neighbour, extended by itself, where
// that path's barrier is lower.
cv::Mat PlainRasterBarrier(const cv::Mat& lab32F3C, const cv::Mat& seeds8U) {
    const int rows = lab32F3C.rows, cols = lab32F3C.cols;
    const float inf = std::numeric_limits<float>::infinity();
    cv::Mat sum = cv::Mat::zeros(rows, cols, CV_32F);
    for (int c = 0; c < 3; ++c) {
        // An unreached pixel holds the path from -inf to inf, whose barrier is infinite. Extending
        // such a neighbour gives infinity again, which is never less than what the pixel has, so
        // no separate visited flag is needed.
        std::vector<float> high(static_cast<size_t>(rows * cols), inf), low(high.size(), -inf);
        const auto value = [&](int y, int x) { return lab32F3C.at<cv::Vec3f>(y, x)[c]; };
        // A seed starts as a path of itself alone, with barrier 0. No extension can be strictly
        // lower, so the passes never change a seed.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                if (seeds8U.at<uchar>(y, x) != 0)
                    high[static_cast<size_t>(y * cols + x)] =
                        low[static_cast<size_t>(y * cols + x)] = value(y, x);
        // dy and dx are the direction of the scan: with 1, 1 the neighbours are the left and the
        // upper one, with -1, -1 the right and the lower one. Those are the pixels the current
        // pass has just updated, so a path can run through a whole row or column in one pass.
        const auto visit = [&](int y, int x, int dy, int dx) {
            const size_t p = static_cast<size_t>(y * cols + x);
            for (const auto& [ny, nx] : {std::pair{y, x - dx}, std::pair{y - dy, x}}) {
                if (ny < 0 || ny >= rows || nx < 0 || nx >= cols) continue;
                const size_t q = static_cast<size_t>(ny * cols + nx);
                const float h = std::max(value(y, x), high[q]), l = std::min(value(y, x), low[q]);
                // Strictly lower, so on a tie the path already held stays, and the horizontal
                // neighbour is tried before the vertical one. Two paths of equal barrier can have
                // different ends and grow differently later, so changing this order can change the
                // result.
                if (h - l < high[p] - low[p]) {
                    high[p] = h;
                    low[p] = l;
                }
            }
        };
        for (int pass = 0; pass < 3; ++pass) {
            if (pass % 2 == 0) {
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < cols; ++x) visit(y, x, 1, 1);
            } else {
                for (int y = rows - 1; y >= 0; --y)
                    for (int x = cols - 1; x >= 0; --x) visit(y, x, -1, -1);
            }
        }
        // The channels are scanned independently and their barriers added. A pixel that no seed
        // reached would add infinity, so it is left out and contributes 0.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const size_t p = static_cast<size_t>(y * cols + x);
                if (high[p] < inf) sum.at<float>(y, x) += high[p] - low[p];
            }
    }
    return sum;
}

// The exact minimum barrier distance of one channel: for every lowest value
// a path may hold, the lowest highest value with which a seed still reaches
// the pixel, by a flood over the pixels within the two.
cv::Mat ExactBarrier(const cv::Mat& value32F, const cv::Mat& seeds8U) {
    // The highest and the lowest value of a path are values of the picture, so its distinct values
    // are the only limits worth trying. The cost grows with their number squared, with a flood for
    // each pair, which suits only small pictures of few levels.
    std::vector<float> levels(value32F.begin<float>(), value32F.end<float>());
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    cv::Mat best(value32F.size(), CV_32F, cv::Scalar(std::numeric_limits<float>::infinity()));
    for (const float lowest : levels)
        for (const float highest : levels) {
            if (highest < lowest) continue;
            const cv::Mat inside = (value32F >= lowest) & (value32F <= highest);
            // The flood starts from the seeds whose own value lies within the limits; a seed
            // outside them cannot begin such a path.
            cv::Mat reached = inside & seeds8U, grown;
            for (;;) {
                // The cross lets the flood step to the four direct neighbours only, the same steps
                // the raster scan takes. A full 3 x 3 square would allow diagonal paths and give
                // distances the scan could never match.
                cv::dilate(reached, grown, cv::getStructuringElement(cv::MORPH_CROSS, {3, 3}));
                grown &= inside;
                if (cv::countNonZero(grown != reached) == 0) break;
                std::swap(reached, grown);
            }
            // A pixel reached within the limits has a path whose barrier is at most their
            // difference, and the pair that fits its best path exactly gives equality. For values
            // 10, 40, 10 in a row with the seed at the left, the right pixel is first reached with
            // limits 10 and 40, so it gets 30.
            best.setTo(highest - lowest, reached & (best > highest - lowest));
        }
    return best;
}

// Seeds of 255 on the outermost ring of pixels and 0 inside. Both sides must be at least 2, or the
// inner rectangle gets a negative size.
cv::Mat FrameSeeds(cv::Size size) {
    cv::Mat frame(size, CV_8U, cv::Scalar(255));
    frame(cv::Rect(1, 1, size.width - 2, size.height - 2)).setTo(0);
    return frame;
}

TEST(MinimumBarrierDistance, EqualsThePlainRasterScan) {
    cv::RNG rng(11);
    // Odd and even heights (the passes go two rows at a time), seeds on the
    // frame and scattered inside.
    for (const cv::Size size : {cv::Size(9, 7), cv::Size(16, 12), cv::Size(33, 20), cv::Size(5, 3)})
        for (const bool frame : {true, false}) {
            cv::Mat lab(size, CV_32FC3);
            // The samples stay below 100, so the walls painted next, at 200 in channel 0, stand
            // out there. Each wall leaves one column open: at width 9, row 2 covers columns 0 to 7
            // and row 5 covers columns 1 to 8, so the openings alternate between the right and the
            // left end.
            rng.fill(lab, cv::RNG::UNIFORM, -50, 100);
            // A maze of walls, so that the paths have to turn back.
            for (int y = 2; y < size.height - 1; y += 3)
                lab.row(y).colRange(y % 2, size.width - 1 + y % 2).setTo(cv::Scalar(200, 90, 90));
            cv::Mat seeds = frame ? FrameSeeds(size) : cv::Mat(size, CV_8U);
            // The upper bound is exclusive, so the scattered seeds are 0 or 1, about half of each.
            // This also checks that any nonzero value counts as a seed, not just 255.
            if (!frame) rng.fill(seeds, cv::RNG::UNIFORM, 0, 2);
            // Makes sure that the scattered case has at least one seed; on the frame this pixel is
            // set already.
            seeds.at<uchar>(0, 0) = 255;
            const cv::Mat fast = stages::MinimumBarrierDistance(lab, seeds);
            // Equality without a tolerance: both sides must take the same paths and add the
            // channels with the same rounding.
            EXPECT_EQ(cv::countNonZero(fast != PlainRasterBarrier(lab, seeds)), 0)
                << size << (frame ? " frame seeds" : " scattered seeds");
        }
}

TEST(MinimumBarrierDistance, NeverBelowTheExactDistanceAndExactOnSimpleScenes) {
    const cv::Size size(7, 6);
    cv::Mat ring(size, CV_32F, cv::Scalar(10));
    // The wall of 40 runs along columns 1 to 5 and rows 1 to 4 and closes off the inner pixels at
    // 10. Every path from the frame to them crosses it, so their distance is 30.
    cv::rectangle(ring, cv::Rect(1, 1, 5, 4), cv::Scalar(40), 1);
    cv::Mat ramp(size, CV_32F);
    // A step down changes the value by 1 and a step sideways by 3, so the cheapest way to the
    // frame is often vertical. The pixel at x 3, y 2 has value 11 and reaches the top edge, at 9,
    // with barrier 2.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) ramp.at<float>(y, x) = static_cast<float>(x * 3 + y);
    cv::Mat noise(size, CV_32F);
    cv::RNG rng(5);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 8);
    // Through integers and back, which rounds the noise to whole values from 0 to 8. At most nine
    // levels keep the exact search short, and whole numbers make the differences exact.
    noise.convertTo(noise, CV_32S);
    noise.convertTo(noise, CV_32F);
    const struct {
        const char* what;
        cv::Mat value;
        bool exact;
    } cases[] = {{"ring", ring, true}, {"ramp", ramp, true}, {"noise", noise, false}};
    const cv::Mat seeds = FrameSeeds(size);
    for (const auto& c : cases) {
        // The other two channels are constant, so their barriers are 0 and the sum over the
        // channels is that of the channel under test.
        cv::Mat lab;
        cv::merge(std::vector<cv::Mat>{c.value, cv::Mat::zeros(size, CV_32F),
                                       cv::Mat::zeros(size, CV_32F)},
                  lab);
        const cv::Mat raster = stages::MinimumBarrierDistance(lab, seeds);
        const cv::Mat exact = ExactBarrier(c.value, seeds);
        // The scan follows real paths, so it cannot go below the exact distance, but it keeps one
        // path per pixel and can end above it. Say a pixel of value 4 has paths over 4 to 7 and
        // over 0 to 4. The scan keeps the first, with barrier 3, and extending it to a pixel of
        // value 0 gives 7, where the second would have given 4.
        EXPECT_EQ(cv::countNonZero(raster < exact), 0) << c.what;
        if (c.exact) {
            EXPECT_EQ(cv::countNonZero(raster != exact), 0) << c.what;
        }
    }
}

TEST(ReconstructByDilation, EqualsDilatingUnderTheMaskUntilStable) {
    cv::RNG rng(17);
    for (int round = 0; round < 6; ++round) {
        const cv::Size size(rng.uniform(3, 40), rng.uniform(3, 40));
        // The mask keeps its values above 150 and the marker only those above 245, so a few bright
        // starting points have to spread through a mask that is more than half zero.
        cv::Mat mask(size, CV_8U), marker(size, CV_8U);
        rng.fill(mask, cv::RNG::UNIFORM, 0, 256);
        // Coarse blobs of mask, so that values have long winding ways to go,
        // up and back, which the raster passes alone do not finish.
        cv::threshold(mask, mask, 150, 255, cv::THRESH_TOZERO);
        rng.fill(marker, cv::RNG::UNIFORM, 0, 256);
        cv::threshold(marker, marker, 245, 255, cv::THRESH_TOZERO);
        cv::Mat fast = marker.clone();
        stages::ReconstructByDilation(fast, mask);
        // The marker may start above the mask, so the slow version clips it first. The fast one is
        // given the marker unclipped and has to arrive at the same result by itself.
        cv::Mat slow = cv::min(marker, mask), next;
        for (;;) {
            // An empty kernel means a 3 x 3 square, so values also spread diagonally. Clipping to
            // the mask after each single step keeps them from jumping over a gap of zeros.
            cv::dilate(slow, next, cv::Mat());
            next = cv::min(next, mask);
            if (cv::countNonZero(next != slow) == 0) break;
            std::swap(slow, next);
        }
        EXPECT_EQ(cv::countNonZero(fast != slow), 0) << size;
    }
    // A spiral corridor: the value at its mouth must reach its end.
    cv::Mat spiral = cv::Mat::zeros(21, 21, CV_8U);
    for (int i = 0; i < 10; i += 2) {
        cv::rectangle(spiral, cv::Rect(i, i, 21 - 2 * i, 21 - 2 * i), cv::Scalar(200), 1);
        spiral.at<uchar>(i + 1, i) = 200;
        if (i + 2 < 21) spiral.at<uchar>(i + 2, i + 1) = 0;
    }
    cv::Mat marker = cv::Mat::zeros(spiral.size(), CV_8U);
    marker.at<uchar>(0, 20) = 200;
    // Copied before the fast version runs, because that one overwrites the marker in place. No
    // clipping is needed here: the only marker pixel, at 200, equals the mask below it.
    cv::Mat slow = marker.clone(), next;
    for (;;) {
        cv::dilate(slow, next, cv::Mat());
        next = cv::min(next, spiral);
        if (cv::countNonZero(next != slow) == 0) break;
        std::swap(slow, next);
    }
    stages::ReconstructByDilation(marker, spiral);
    EXPECT_EQ(cv::countNonZero(marker != slow), 0);
}

// A painted picture: shapes over a background, each with its colour, a grain
// (uniform noise of that amplitude) and a blur of its edge.
struct Shape {
    enum Kind { Background, Disc, Box, Ring } kind;
    cv::Rect where;  // the box the shape fills (ignored for the background)
    // In the channel order blue, green, red, so {30, 40, 220} is a red.
    cv::Scalar colour;
    int grain = 0;
    // The standard deviation, in pixels, of the Gaussian that softens the outline; 0 leaves a hard
    // edge.
    int blur = 0;
};

// The hard outline of a shape, 255 inside and 0 outside. The blur is not applied, so the tests
// measure a soft-edged shape against its unsoftened outline.
cv::Mat ShapeMask(cv::Size size, const Shape& s) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8U);
    const cv::Point centre(s.where.x + s.where.width / 2, s.where.y + s.where.height / 2);
    const cv::Size axes(s.where.width / 2, s.where.height / 2);
    switch (s.kind) {
        case Shape::Background:
            mask.setTo(255);
            break;
        case Shape::Disc:
            cv::ellipse(mask, centre, axes, 0, 0, 360, cv::Scalar(255), -1);
            break;
        case Shape::Box:
            cv::rectangle(mask, s.where, cv::Scalar(255), -1);
            break;
        case Shape::Ring:
            cv::ellipse(mask, centre, axes, 0, 0, 360, cv::Scalar(255), -1);
            // The hole has half the ring's axes, rounded down: a box 170 wide gives an outer half
            // axis of 85 and an inner one of 42.
            cv::ellipse(mask, centre, axes / 2, 0, 0, 360, cv::Scalar(0), -1);
            break;
    }
    return mask;
}

cv::Mat Paint(cv::Size size, const std::vector<Shape>& shapes) {
    cv::Mat image(size, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::RNG rng(1);
    for (const Shape& s : shapes) {
        cv::Mat layer(size, CV_8UC3, s.colour), noise(size, CV_8UC3);
        if (s.grain > 0) {
            // Noise from 0 to twice the grain is added and the grain then taken off, since 8-bit
            // samples cannot hold negative noise. Colour 70 with grain 25 becomes 70 to 120 and
            // then 45 to 95. Colour plus twice the grain must stay within 255, or the addition
            // saturates and the bright half of the noise is cut.
            rng.fill(noise, cv::RNG::UNIFORM, 0, 2 * s.grain + 1);
            cv::add(layer, noise, layer);
            cv::subtract(layer, cv::Scalar::all(s.grain), layer);
        }
        cv::Mat alpha;
        ShapeMask(size, s).convertTo(alpha, CV_32F, 1.0 / 255);
        if (s.blur > 0) cv::GaussianBlur(alpha, alpha, {0, 0}, s.blur);
        cv::Mat a3, layerF, imageF;
        cv::merge(std::vector<cv::Mat>(3, alpha), a3);
        layer.convertTo(layerF, CV_32FC3);
        image.convertTo(imageF, CV_32FC3);
        // Each layer is blended over the result so far, so the order of the list is the order of
        // painting. A background has alpha 1 everywhere and replaces whatever lies below it, so it
        // must come first.
        imageF = imageF.mul(cv::Scalar::all(1.0) - a3) + layerF.mul(a3);
        imageF.convertTo(image, CV_8UC3);
    }
    return image;
}

int FourConnectedRegions(const cv::Mat& mask) {
    cv::Mat labels;
    // The returned count includes the zero background as label 0, which is taken off. With
    // 4-connectivity, two parts that touch only at a corner count as two regions.
    return cv::connectedComponents(mask, labels, 4) - 1;
}

const cv::Size kPicture(400, 296);
const Shape kGrass{Shape::Background, {}, {70, 120, 90}, 25, 0};

TEST(BoundaryConnectivity, TheCueOnWhatSpreadsAlongTheFrameIsHalvedAndOnTheObjectKept) {
    // A red disc in the middle and a blue band along the whole bottom, both
    // lit alike by the cue.
    const Shape disc{Shape::Disc, {150, 70, 100, 100}, {30, 40, 220}, 6, 0};
    // The band covers rows 236 to 295, the last one of the picture, over its full width. The
    // disc's box ends at row 170, well away from every side.
    const Shape band{Shape::Box, {0, 236, 400, 60}, {200, 80, 40}, 6, 0};
    const cv::Mat image = Paint(kPicture, {kGrass, disc, band});
    const cv::Mat discMask = ShapeMask(kPicture, disc), bandMask = ShapeMask(kPicture, band);
    cv::Mat cue;
    cv::Mat(discMask | bandMask).convertTo(cue, CV_32F, 1.0 / 255);
    // The partition writes its region count here. The map takes it together with the labels, so
    // both must come from the same call.
    int regions = 0;
    const cv::Mat labels = stages::PartitionImage(image, &regions);
    const cv::Mat map = stages::BoundaryConnectivitySaliency(stages::LabImage(image), labels,
                                                             regions, cue, FrameSeeds(kPicture));
    // Background weight 1 against the cue's 1 leaves the band half of it.
    EXPECT_GT(cv::mean(map, discMask)[0], 0.85);
    EXPECT_LT(cv::mean(map, bandMask)[0], 0.55);
    EXPECT_LT(cv::mean(map, ~(discMask | bandMask))[0], 0.1);
}

TEST(SaliencyCut, SeedIsTheObjectAsOneRegion) {
    const struct {
        const char* what;
        Shape background, object;
    } cases[] = {
        {"red disc on grass", kGrass, {Shape::Disc, {130, 78, 140, 140}, {30, 40, 220}, 10, 0}},
        {"soft-edged disc off centre",
         kGrass,
         {Shape::Disc, {60, 40, 120, 110}, {30, 40, 220}, 10, 3}},
        {"dull box on a flat wall",
         {Shape::Background, {}, {180, 180, 180}, 4, 0},
         {Shape::Box, {150, 90, 120, 110}, {60, 90, 150}, 8, 0}},
        {"disc touching the left side",
         kGrass,
         {Shape::Disc, {0, 80, 170, 150}, {200, 160, 40}, 10, 0}},
        {"ring with the grass in its hole",
         kGrass,
         {Shape::Ring, {120, 60, 170, 170}, {30, 40, 220}, 10, 0}},
    };
    for (const auto& c : cases) {
        const cv::Mat image = Paint(kPicture, {c.background, c.object});
        // Not const, because a ring is first measured without its hole, for the contrast of the
        // map, and later replaced by the full disc, for the seed.
        cv::Mat object = ShapeMask(kPicture, c.object);
        const cv::Mat saliency = stages::ComputeSaliency(image);
        ASSERT_EQ(saliency.type(), CV_8UC1) << c.what;
        ASSERT_EQ(saliency.size(), kPicture) << c.what;
        EXPECT_GT(cv::mean(saliency, object)[0], 2 * cv::mean(saliency, ~object)[0]) << c.what;

        const cv::Mat seed = stages::SalientRegionMask(image, saliency);
        EXPECT_EQ(FourConnectedRegions(seed), 1) << c.what;
        // The seed's holes are filled: the ring's is part of it.
        if (c.object.kind == Shape::Ring)
            object = ShapeMask(kPicture, {Shape::Disc, c.object.where, {}});
        // For a disc of radius 70, a concentric seed of radius 63 has an overlap of 0.81 and
        // passes, while one of radius 62 has 0.78 and fails.
        EXPECT_GE(IoU(seed, object), 0.8) << c.what;
    }
}

TEST(SaliencyCut, PictureWithoutAnObjectGivesNoSeed) {
    // Blue rises from 0 to 255 across the width and red down the height, so neighbouring pixels
    // differ by at most 1 in a channel and there is no edge anywhere.
    cv::Mat gradient(kPicture, CV_8UC3);
    for (int y = 0; y < gradient.rows; ++y)
        for (int x = 0; x < gradient.cols; ++x)
            gradient.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / 399), 120,
                                                     static_cast<uchar>(y * 255 / 295));
    const struct {
        const char* what;
        cv::Mat image;
    } cases[] = {
        {"flat grey", Paint(kPicture, {{Shape::Background, {}, {128, 128, 128}}})},
        {"grass", Paint(kPicture, {{Shape::Background, {}, {70, 120, 90}, 12}})},
        {"fine noise", Paint(kPicture, {{Shape::Background, {}, {128, 128, 128}, 12}})},
        {"smooth gradient", gradient},
    };
    for (const auto& c : cases) {
        const cv::Mat seed = stages::SalientRegionMask(c.image, stages::ComputeSaliency(c.image));
        ASSERT_EQ(seed.size(), c.image.size()) << c.what;
        // A few stray pixels are tolerated: a fiftieth of 400 x 296 is 2368.
        EXPECT_LE(cv::countNonZero(seed), seed.total() / 50) << c.what;
    }
}

TEST(SaliencyCut, TinyPicturesGiveMapsAndMasksOfTheirSize) {
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(2, 7), cv::Size(3, 3), cv::Size(40, 4)}) {
        cv::Mat image(size, CV_8UC3, cv::Scalar(20, 30, 40));
        // Rounding down keeps the bright pixel inside even at 1 x 1, where it is the whole
        // picture. At 2 x 7 it lies in row 3, column 1.
        image.at<cv::Vec3b>(size.height / 2, size.width / 2) = cv::Vec3b(250, 250, 250);
        const cv::Mat saliency = stages::ComputeSaliency(image);
        ASSERT_EQ(saliency.size(), size);
        ASSERT_EQ(saliency.type(), CV_8UC1);
        // Only the size is checked; what the mask holds for such pictures is left open.
        EXPECT_EQ(stages::SalientRegionMask(image, saliency).size(), size);
    }
}

}  // namespace
