// The saliency cut on pictures made in code: a seed that covers the whole
// object as one region, whether the object sits in the middle, touches one
// side of the frame, fills most of two, runs along two with colours of its
// own there, runs off the bottom as a body below a head, or has a rival,
// without a rim of background that the map lights out to the frame, a
// blurred piece of background it lights as brightly as the object, or a
// strip it lights from an object well inside the frame out to it, and no
// seed to speak of where there is no object.
#include "stages/saliency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "refine/mend_mask.h"
#include "tests/stages/stage_fixtures.h"

namespace {

using namespace stage_fixtures;

int FourConnectedRegions(const cv::Mat& mask) {
    cv::Mat labels;
    return cv::connectedComponents(mask, labels, 4) - 1;
}

struct ObjectCase {
    const char* what;
    cv::Point centre;
    int radius;
    cv::Scalar colour;
};

TEST(SaliencyCut, SeedCoversTheWholeObjectAsOneRegion) {
    const std::vector<ObjectCase> cases = {
        {"saturated disc in the middle", {200, 148}, 70, {30, 40, 220}},
        {"disc off centre", {120, 100}, 55, {30, 40, 220}},
        {"dull disc", {230, 160}, 65, {60, 90, 150}},
        {"disc cut by the left side", {30, 150}, 80, {30, 40, 220}},
        {"disc cut by the bottom", {200, 280}, 75, {200, 160, 40}},
        // Filling the top-left of the frame: most of two sides are the object.
        {"disc over the top left, along two sides", {80, 60}, 240, {30, 40, 220}},
    };
    for (const ObjectCase& c : cases) {
        cv::Mat disc;
        cv::Mat image = DiscOnTexture(c.centre, c.radius, &disc);
        cv::circle(image, c.centre, c.radius, c.colour, -1, cv::LINE_8);
        const cv::Mat saliency = stages::ComputeSaliency(image);
        ASSERT_EQ(saliency.type(), CV_8UC1) << c.what;
        ASSERT_EQ(saliency.size(), image.size()) << c.what;
        EXPECT_GT(cv::mean(saliency, disc)[0], 3 * cv::mean(saliency, ~disc)[0]) << c.what;

        const cv::Mat seed = stages::SalientRegionMask(image, saliency);
        EXPECT_EQ(FourConnectedRegions(seed), 1) << c.what;
        // Recall first: the refinement cannot add what the seed leaves out.
        EXPECT_GE(cv::countNonZero(seed & disc), 0.95 * cv::countNonZero(disc)) << c.what;
        EXPECT_GE(IoU(seed, disc), 0.8) << c.what;
    }
}

// A head in the middle and a body that fills the bottom of the frame and runs
// up its left side, a little lighter than the head, both grainy, on the
// textured background: the bottom and the left are the object, joined to the
// head by small steps of colour, though the body's colours are only partly
// those of the middle of the picture. The top and the right are background.
TEST(SaliencyCut, BodyAlongTheBottomAndLeftIsKeptWithTheHead) {
    cv::Mat image = DiscOnTexture({200, 148}, 1);  // the background alone
    cv::Mat head = cv::Mat::zeros(image.size(), CV_8U), body = head.clone();
    cv::circle(head, {200, 140}, 85, cv::Scalar(255), -1);
    cv::rectangle(body, cv::Rect(0, 190, 400, 106), cv::Scalar(255), -1);
    cv::rectangle(body, cv::Rect(0, 40, 120, 256), cv::Scalar(255), -1);
    head &= ~body;
    cv::RNG rng(11);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const int grain = rng.uniform(-20, 21);
            const int lift = body.at<uchar>(y, x) != 0 ? 20 : 0;
            if (head.at<uchar>(y, x) != 0 || lift != 0)
                image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(40 + lift + grain),
                                                      cv::saturate_cast<uchar>(80 + lift + grain),
                                                      cv::saturate_cast<uchar>(150 + lift + grain));
        }
    const cv::Mat object = head | body;

    const cv::Mat saliency = stages::ComputeSaliency(image);
    EXPECT_GT(cv::mean(saliency, object)[0], 3 * cv::mean(saliency, ~object)[0]);
    const cv::Mat seed = stages::SalientRegionMask(image, saliency);
    EXPECT_EQ(FourConnectedRegions(seed), 1);
    EXPECT_GE(cv::countNonZero(seed & object), 0.95 * cv::countNonZero(object));
    EXPECT_GE(IoU(seed, object), 0.8);
}

// A light head over a dark body that fills the bottom of the frame, on a
// plain light wall: the body's colour is rare in the middle of the picture,
// so by colour the bottom side is background, but the body meets the head
// along its lower part and is set off from the wall by a strong edge, and is
// kept with the head. The same head just above dark ground, which runs under
// it as grass under a tree's canopy and meets none of it, keeps the ground
// out, set off though the ground is.
TEST(SaliencyCut, DarkBodyBelowALightHeadIsKeptAndTheGroundIsNot) {
    struct Case {
        const char* what;
        int headBottom;               // where the head's disc ends
        std::vector<cv::Point> dark;  // the body or the ground
        bool bodyIsObject;
    };
    const std::vector<Case> cases = {
        {"body below the head",
         230,
         {{0, 296}, {0, 235}, {70, 200}, {330, 200}, {400, 235}, {400, 296}},
         true},
        {"ground below the head", 216, {{0, 296}, {0, 218}, {400, 218}, {400, 296}}, false},
    };
    for (const Case& c : cases) {
        cv::Mat image(296, 400, CV_8UC3);
        cv::RNG rng(5);
        const cv::Mat dark = PolygonMask(image.size(), c.dark);
        cv::Mat head = cv::Mat::zeros(image.size(), CV_8U);
        cv::circle(head, {200, c.headBottom - 75}, 75, cv::Scalar(255), -1);
        head &= ~dark;
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x) {
                const int grain = rng.uniform(-8, 9);
                const cv::Vec3i colour = head.at<uchar>(y, x) != 0   ? cv::Vec3i(150, 175, 225)
                                         : dark.at<uchar>(y, x) != 0 ? cv::Vec3i(50, 25, 20)
                                                                     : cv::Vec3i(205, 160, 110);
                image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(colour[0] + grain),
                                                      cv::saturate_cast<uchar>(colour[1] + grain),
                                                      cv::saturate_cast<uchar>(colour[2] + grain));
            }
        const cv::Mat object = c.bodyIsObject ? cv::Mat(head | dark) : head;
        const cv::Mat seed = stages::SalientRegionMask(image, stages::ComputeSaliency(image));
        EXPECT_EQ(FourConnectedRegions(seed), 1) << c.what;
        EXPECT_GE(cv::countNonZero(seed & object), 0.9 * cv::countNonZero(object)) << c.what;
        EXPECT_GE(IoU(seed, object), 0.8) << c.what;
    }
}

// A close-up: grainy fur fills the frame but for its right part, a blurred
// background of soft blotches; a lighter face with the same grain fills the
// middle. The fur's colours are rare in the middle of the picture, so only
// its focus tells the top, bottom and left sides from the background. It
// does so whether the grain is a pixel across or a few, and still when the
// picture has been shrunk and scaled back, which softens the fine grain more
// than the blotches.
TEST(SaliencyCut, FurInFocusAlongThreeSidesOfABlurredBackgroundIsKept) {
    struct FurCase {
        double grainScale;  // blur of the grain, 0 for a grain a pixel across
        double shrink;      // shrunk to this share and scaled back; 1 for as drawn
    };
    for (const FurCase c : {FurCase{0, 1}, FurCase{1.2, 1}, FurCase{1.2, 0.9}, FurCase{1.2, 0.8}}) {
        cv::Mat image(296, 400, CV_8UC3);
        cv::Mat blotches(296, 400, CV_8UC3);
        cv::RNG rng(3);
        blotches.setTo(cv::Scalar::all(175));
        for (int i = 0; i < 30; ++i)
            cv::circle(blotches, {rng.uniform(250, 400), rng.uniform(0, 296)}, rng.uniform(12, 30),
                       cv::Scalar::all(rng.uniform(100, 250)), -1);
        cv::GaussianBlur(blotches, blotches, cv::Size(0, 0), 4);
        cv::Mat object = cv::Mat::zeros(image.size(), CV_8U), face = object.clone();
        cv::rectangle(object, cv::Rect(0, 0, 300, 296), cv::Scalar(255), -1);
        cv::circle(face, {170, 148}, 90, cv::Scalar(255), -1);
        // A coarser grain is the fine one blurred and brought back to its spread.
        cv::Mat grain(image.size(), CV_32F, cv::Scalar(0));
        if (c.grainScale > 0) {
            rng.fill(grain, cv::RNG::UNIFORM, -30, 31);
            cv::GaussianBlur(grain, grain, cv::Size(0, 0), c.grainScale);
            cv::Scalar mean, spread;
            cv::meanStdDev(grain, mean, spread);
            grain *= 17.6 / spread[0];
        }
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x) {
                if (object.at<uchar>(y, x) == 0) {
                    image.at<cv::Vec3b>(y, x) = blotches.at<cv::Vec3b>(y, x);
                    continue;
                }
                const int fur =
                    c.grainScale > 0 ? cvRound(grain.at<float>(y, x)) : rng.uniform(-30, 31);
                const int lift = face.at<uchar>(y, x) != 0 ? 30 : 0;
                image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(50 + lift + fur),
                                                      cv::saturate_cast<uchar>(90 + lift + fur),
                                                      cv::saturate_cast<uchar>(140 + lift + fur));
            }
        if (c.shrink < 1) {
            cv::Mat smaller;
            cv::resize(image, smaller, cv::Size(), c.shrink, c.shrink, cv::INTER_AREA);
            cv::resize(smaller, image, object.size(), 0, 0, cv::INTER_CUBIC);
        }

        SCOPED_TRACE(testing::Message()
                     << "grain blurred by " << c.grainScale << ", shrunk to " << c.shrink);
        const cv::Mat saliency = stages::ComputeSaliency(image);
        EXPECT_GT(cv::mean(saliency, object)[0], 3 * cv::mean(saliency, ~object)[0]);
        const cv::Mat seed = stages::SalientRegionMask(image, saliency);
        EXPECT_EQ(FourConnectedRegions(seed), 1);
        EXPECT_GE(cv::countNonZero(seed & object), 0.9 * cv::countNonZero(object));
        EXPECT_GE(IoU(seed, object), 0.8);
    }
}

TEST(SaliencyCut, OfTwoObjectsTheSeedIsTheLarger) {
    cv::Mat large, small;
    cv::Mat image = DiscOnTexture({130, 150}, 65, &large);
    cv::circle(image, {320, 110}, 35, cv::Scalar(40, 200, 230), -1, cv::LINE_8);
    small = cv::Mat::zeros(image.size(), CV_8U);
    cv::circle(small, {320, 110}, 35, cv::Scalar(255), -1, cv::LINE_8);

    const cv::Mat seed = stages::SalientRegionMask(image, stages::ComputeSaliency(image));
    EXPECT_EQ(FourConnectedRegions(seed), 1);
    EXPECT_GE(IoU(seed, large), 0.8);
    EXPECT_LE(cv::countNonZero(seed & small), cv::countNonZero(small) / 20);
}

// Patches of one colour strewn over the picture are background seen in many
// places, not objects: the map keeps them well below the one compact disc,
// though each stands out from the texture around it as much as the disc does.
TEST(SaliencyCut, ColourStrewnOverThePictureIsNotTheObject) {
    cv::Mat disc;
    cv::Mat image = DiscOnTexture({200, 148}, 55, &disc);
    cv::Mat strewn = cv::Mat::zeros(image.size(), CV_8U);
    for (const cv::Point corner :
         {cv::Point(30, 30), cv::Point(110, 40), cv::Point(290, 35), cv::Point(350, 60),
          cv::Point(40, 130), cv::Point(335, 150), cv::Point(50, 240), cv::Point(130, 235),
          cv::Point(270, 240), cv::Point(345, 230)})
        cv::rectangle(strewn, cv::Rect(corner, cv::Size(22, 22)), cv::Scalar(255), -1);
    image.setTo(cv::Scalar(40, 200, 230), strewn);

    const cv::Mat saliency = stages::ComputeSaliency(image);
    EXPECT_GT(cv::mean(saliency, disc)[0], 2 * cv::mean(saliency, strewn)[0]);
    const cv::Mat seed = stages::SalientRegionMask(image, saliency);
    EXPECT_GE(IoU(seed, disc), 0.8);
    EXPECT_EQ(cv::countNonZero(seed & strewn), 0);
}

// Maps that a generous threshold takes in up to the frame and a stricter one
// does not. A seed filling the frame would leave the refinement no background
// to learn from: where the map lights the background too, fading away from
// the object (as leaves around an animal can be lit), the seed comes from the
// stricter threshold and leaves the far side out; where a stricter threshold
// would cut the object itself apart, or where no threshold leaves room because
// the object fills the frame, the object stays whole.
TEST(SaliencyCut, SeedLeavesTheRefinementBackgroundUnlessThatCutsTheObject) {
    cv::Mat disc;
    const cv::Mat discImage = DiscOnTexture({110, 148}, 55, &disc);
    cv::Mat fadingBackground(discImage.size(), CV_8U);
    for (int x = 0; x < fadingBackground.cols; ++x) fadingBackground.col(x).setTo(230 - 2 * x / 9);
    fadingBackground.setTo(245, disc);

    {
        const cv::Mat seed = stages::SalientRegionMask(discImage, fadingBackground);
        EXPECT_EQ(FourConnectedRegions(seed), 1);
        EXPECT_GE(cv::countNonZero(seed & disc), 0.95 * cv::countNonZero(disc));
        EXPECT_LE(cv::countNonZero(seed), 0.85 * seed.total());
    }

    // Blocks lit in the map, with a dimmer part that a stricter threshold would
    // trim away.
    const struct {
        const char* what;
        cv::Rect block, dim;
        double leastIoU;
    } blocks[] = {
        // Over all but a strip on the right and the bottom, its right two
        // fifths dimmer: trimming them would cut the block apart.
        {"block with a dim two fifths", cv::Rect(0, 0, 370, 270), cv::Rect(222, 0, 148, 270), 0.9},
        // Filling all but a margin of 4 pixels, its right 30 pixels dimmer: no
        // threshold leaves the refinement room, and trimming would only cut
        // the block.
        {"block filling the frame", cv::Rect(4, 4, 392, 288), cv::Rect(366, 4, 30, 288), 0.95},
    };
    for (const auto& c : blocks) {
        cv::Mat image = DiscOnTexture({200, 148}, 1);
        image(c.block).setTo(cv::Scalar(30, 40, 220));
        cv::Mat blockMask = cv::Mat::zeros(image.size(), CV_8U);
        blockMask(c.block).setTo(255);
        cv::Mat map(image.size(), CV_8U, cv::Scalar(80));
        map(c.block).setTo(230);
        map(c.dim).setTo(150);
        const cv::Mat seed = stages::SalientRegionMask(image, map);
        EXPECT_EQ(FourConnectedRegions(seed), 1) << c.what;
        EXPECT_GE(IoU(seed, blockMask), c.leastIoU) << c.what;
    }
}

// A disc under a strip of the textured background that runs from it up to the
// frame, lit in the map from dim at the frame to nearly the disc's value
// where it meets the disc, as blurred background between two leaves is lit
// above a butterfly's wing. The generous seed runs out to the frame with the
// strip and would leave the refinement none of that background to learn
// from; the stricter one keeps the disc and the strip's lit foot and lets go
// of the frame.
TEST(SaliencyCut, RimOfBackgroundLitOutToTheFrameIsLetGo) {
    cv::Mat disc;
    const cv::Point centre(200, 160);
    const int radius = 110;
    const cv::Mat image = DiscOnTexture(centre, radius, &disc);
    cv::Mat rim = cv::Mat::zeros(image.size(), CV_8U);
    rim(cv::Rect(130, 0, 140, centre.y)).setTo(255);
    rim &= ~disc;
    cv::Mat map(image.size(), CV_8U, cv::Scalar(40));
    map.setTo(235, disc);
    const int top = centre.y - radius;
    for (int y = 0; y < top; ++y) map.row(y).setTo(60 + 170 * y / top, rim.row(y));
    map.setTo(230, rim & (map == 40));

    const cv::Mat seed = stages::SalientRegionMask(image, map);
    EXPECT_EQ(FourConnectedRegions(seed), 1);
    EXPECT_GE(cv::countNonZero(seed & disc), 0.95 * cv::countNonZero(disc));
    EXPECT_EQ(cv::countNonZero(seed.row(0)), 0);
}

// A disc well inside the picture, above a broad strip of the textured
// background that runs from it down to the bottom of the frame, lit in the
// map, if less brightly than the disc, as bushes below a building can be. Every
// threshold but the strictest takes the strip in, and with it the frame; the
// strictest keeps to the disc, clear of every side. Grown from a seed that
// runs out to the bottom, the refinement would find none of the strip's
// background beside it; the seed ends where the disc does, so that the grown
// seed leaves a strip of room along the bottom. The same disc on a strip lit
// as brightly as itself, whose strict core reaches the frame, is left as it is.
TEST(SaliencyCut, SeedRunningOutFromAnObjectWellInsideTheFrameIsHeldToItsCore) {
    cv::Mat disc;
    const cv::Point centre(200, 120);
    const int radius = 70;
    const cv::Mat image = DiscOnTexture(centre, radius, &disc);
    cv::Mat strip = cv::Mat::zeros(image.size(), CV_8U);
    strip(cv::Rect(130, centre.y, 140, image.rows - centre.y)).setTo(255);
    strip &= ~disc;
    for (const int stripLevel : {110, 235}) {
        cv::Mat map(image.size(), CV_8U, cv::Scalar(40));
        map.setTo(235, disc);
        map.setTo(stripLevel, strip);
        const cv::Mat seed = stages::SalientRegionMask(image, map);
        EXPECT_EQ(FourConnectedRegions(seed), 1) << stripLevel;
        EXPECT_GE(cv::countNonZero(seed & disc), 0.95 * cv::countNonZero(disc)) << stripLevel;
        if (stripLevel < 235)
            EXPECT_EQ(cv::countNonZero(seed.rowRange(seed.rows - 20, seed.rows)), 0);
        else
            EXPECT_GT(cv::countNonZero(seed.row(seed.rows - 1)), 100);
    }
}

// A detailed disc in focus on a plain background, with a piece of background
// above it, out to the top of the frame, that the map lights as brightly as the disc (blurred
// leaves behind a wing, of colours the frame does not hold elsewhere). Every threshold takes the
// piece in, and the refinement, with none of it in its room, would keep it. Blurred, the piece
// holds little fine detail for its coarse detail, against the disc's, and is left out of the seed;
// the same piece in focus may be the object going on out of the picture and is kept.
TEST(SaliencyCut, OutOfFocusPieceTheMapLightsOutToTheFrameIsLeftOut) {
    const cv::Point centre(200, 170);
    const int radius = 70;
    cv::Mat disc = cv::Mat::zeros(296, 400, CV_8U);
    cv::circle(disc, centre, radius, cv::Scalar(255), -1);
    cv::Mat sharp(disc.size(), CV_8UC3);
    cv::RNG rng(11);
    cv::Mat piece = cv::Mat::zeros(sharp.size(), CV_8U);
    piece(cv::Rect(150, 0, 100, centre.y)).setTo(255);
    piece &= ~disc;
    for (int y = 0; y < sharp.rows; ++y)
        for (int x = 0; x < sharp.cols; ++x) {
            const double stripes = 30 * std::sin(x * 0.3 + y * 0.2);
            const double banding = 40 * std::sin(x * 0.15 + y * 0.1);
            const int n = rng.uniform(-30, 31);
            cv::Vec3b& pixel = sharp.at<cv::Vec3b>(y, x);
            if (disc.at<uchar>(y, x) != 0)
                pixel =
                    cv::Vec3b(cv::saturate_cast<uchar>(40 + n), cv::saturate_cast<uchar>(60 + n),
                              cv::saturate_cast<uchar>(200 + stripes + n));
            else if (piece.at<uchar>(y, x) != 0)
                pixel = cv::Vec3b(cv::saturate_cast<uchar>(170 + banding + n),
                                  cv::saturate_cast<uchar>(90 + banding + n),
                                  cv::saturate_cast<uchar>(150 + banding + n));
            else
                pixel = cv::Vec3b(cv::saturate_cast<uchar>(90 + n / 8),
                                  cv::saturate_cast<uchar>(110 + n / 8),
                                  cv::saturate_cast<uchar>(100 + n / 8));
        }
    cv::Mat blurred;
    cv::GaussianBlur(sharp, blurred, cv::Size(0, 0), 4.0);
    cv::Mat soft = sharp.clone();
    blurred.copyTo(soft, piece);
    cv::Mat map(sharp.size(), CV_8U, cv::Scalar(40));
    map.setTo(235, disc | piece);
    for (const bool inFocus : {false, true}) {
        const cv::Mat seed = stages::SalientRegionMask(inFocus ? sharp : soft, map);
        EXPECT_EQ(FourConnectedRegions(seed), 1) << inFocus;
        EXPECT_GE(cv::countNonZero(seed & disc), 0.95 * cv::countNonZero(disc)) << inFocus;
        if (inFocus)
            EXPECT_GT(cv::countNonZero(seed.row(0)), 50);
        else
            EXPECT_EQ(cv::countNonZero(seed.rowRange(0, 20)), 0);
    }
}

// A disc well inside the picture with a like disc below it, cut by the bottom
// of the frame (a second flower under the first), joined to it by a stalk;
// stalk and second disc are lit in the map, dimmer than the first. The
// generous seed runs down the stalk into the second disc and out to the frame,
// and the refinement, with none of the second disc in its room, would keep it;
// the stricter seed, short of the second disc by much of the area, is the
// first disc whole, clear of the frame by more than the refinement's growth,
// and is the seed.
TEST(SaliencyCut, LikeObjectBelowTheObjectRunningToTheFrameIsLetGo) {
    cv::Mat disc;
    const cv::Mat discImage = DiscOnTexture({200, 110}, 80, &disc);
    cv::Mat image = discImage.clone();
    cv::Mat below = cv::Mat::zeros(image.size(), CV_8U);
    cv::circle(below, {200, 295}, 55, cv::Scalar(255), -1);
    below(cv::Rect(190, 185, 20, 60)).setTo(255);
    below &= ~disc;
    image.setTo(cv::Scalar(30, 40, 220), below);
    cv::Mat map(image.size(), CV_8U, cv::Scalar(40));
    map.setTo(235, disc);
    map.setTo(110, below);

    const cv::Mat seed = stages::SalientRegionMask(image, map);
    EXPECT_EQ(FourConnectedRegions(seed), 1);
    EXPECT_GE(cv::countNonZero(seed & disc), 0.95 * cv::countNonZero(disc));
    EXPECT_EQ(cv::countNonZero(seed.row(seed.rows - 1)), 0);
}

// A disc with a shaded flank, a crescent on its right in colours between its
// own and the background's, lit in the map from a little under the level the
// candidate is cut at to well over it. The colour cut settles near where it
// starts, and the map's level moves between copies of a picture; the band
// that the map still leans to starts as the object, so the flank is decided
// by its colours and stays in the seed whichever side of the level it fell.
TEST(SaliencyCut, FlankLitNearTheCandidatesLevelStaysInTheSeed) {
    cv::Mat disc;
    cv::Mat image = DiscOnTexture({180, 148}, 70, &disc);
    cv::Mat flank = cv::Mat::zeros(image.size(), CV_8U);
    flank(cv::Rect(180, 118, 80, 60)).setTo(255);
    flank &= ~disc;
    image.setTo(cv::Scalar(70, 85, 140), flank);
    for (const int lit : {50, 80, 120}) {
        cv::Mat map(image.size(), CV_8U, cv::Scalar(40));
        map.setTo(235, disc);
        map.setTo(lit, flank);
        const cv::Mat seed = stages::SalientRegionMask(image, map);
        EXPECT_EQ(FourConnectedRegions(seed), 1) << lit;
        EXPECT_GE(cv::countNonZero(seed & disc), 0.95 * cv::countNonZero(disc)) << lit;
        EXPECT_GE(cv::countNonZero(seed & flank), 0.8 * cv::countNonZero(flank)) << lit;
    }
}

// A disc sitting on a grey bar that crosses the picture from side to side, as
// a bird sits on its perch, both lit in the map. The refinement keeps what
// the seed holds in colours it does not see in its room, and a seed that runs
// along the bar to both sides leaves it none of the bar there: it would keep
// the bar with the disc. The seed lets go of the bar beside the disc, so that
// the refinement learns it as background.
TEST(SaliencyCut, SupportRunningOutToTheFrameIsLetGo) {
    cv::Mat disc;
    const cv::Mat discImage = DiscOnTexture({200, 120}, 75, &disc);
    cv::Mat image = discImage.clone();
    const cv::Rect bar(0, 180, 400, 60);
    cv::Mat barMask = cv::Mat::zeros(image.size(), CV_8U);
    barMask(bar).setTo(255);
    barMask &= ~disc;
    image.setTo(cv::Scalar(70, 80, 95), barMask);
    cv::Mat map(image.size(), CV_8U, cv::Scalar(40));
    map.setTo(235, disc | barMask);

    const cv::Mat seed = stages::SalientRegionMask(image, map);
    EXPECT_EQ(FourConnectedRegions(seed), 1);
    EXPECT_GE(cv::countNonZero(seed & disc), 0.7 * cv::countNonZero(disc));
    EXPECT_EQ(cv::countNonZero(seed.col(0)) + cv::countNonZero(seed.col(seed.cols - 1)), 0);
    EXPECT_LE(cv::countNonZero(seed & barMask), cv::countNonZero(barMask) / 5);
    // The image's Lab image handed in, as the Saliencer hands on the map's, gives the same seed.
    EXPECT_EQ(
        cv::countNonZero(stages::SalientRegionMask(image, map, stages::LabImage(image)) != seed),
        0);
}

// A thin lit mast against a sky that glows above dark ground and darkens
// smoothly towards the top and the sides: the glow reaches the frame only
// through a long chain of small steps, so nothing marks it as background and
// the map lifted it with the mast, a block of sky as the seed. The seed is the
// mast, with at most a little of the glow at its foot.
TEST(SaliencyCut, ThinObjectAgainstAGlowingSkyIsNotLostInTheSky) {
    cv::Mat image(296, 400, CV_8UC3);
    cv::RNG rng(5);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const int n = rng.uniform(-2, 3);
            const double across = (x - 200) / 200.0;
            const double glow = std::clamp((y - 60) / 180.0, 0.0, 1.0) *
                                std::sqrt(std::max(0.0, 1.0 - across * across));
            image.at<cv::Vec3b>(y, x) =
                y < 240 ? cv::Vec3b(cv::saturate_cast<uchar>(70 + 108 * glow + n),
                                    cv::saturate_cast<uchar>(25 + 90 * glow + n),
                                    cv::saturate_cast<uchar>(10 + 72 * glow + n))
                        : cv::Vec3b(cv::saturate_cast<uchar>(25 + 4 * n),
                                    cv::saturate_cast<uchar>(25 + 4 * n),
                                    cv::saturate_cast<uchar>(30 + 4 * n));
        }
    cv::Mat mast = cv::Mat::zeros(image.size(), CV_8U);
    cv::rectangle(mast, cv::Rect(194, 60, 12, 190), cv::Scalar(255), -1);
    image.setTo(cv::Scalar(215, 225, 230), mast);

    const cv::Mat seed = stages::SalientRegionMask(image, stages::ComputeSaliency(image));
    EXPECT_EQ(FourConnectedRegions(seed), 1);
    EXPECT_GE(cv::countNonZero(seed & mast), 0.9 * cv::countNonZero(mast));
    EXPECT_LE(cv::countNonZero(seed), 4 * cv::countNonZero(mast));
}

// An object across the whole width under a strip of sky shallower than the
// refinement's growth, above a dark road: the seed comes near the top without
// touching it and touches the left and the right, so its growth would leave
// the refinement background to learn from along the bottom only, and the sky
// would stay in. Held off the top, the seed leaves it a band of sky, and the
// refined mask is the object without the strip.
TEST(SaliencyCut, SeedNearingASideWithoutTouchingItLeavesTheRefinementThatBackground) {
    cv::Mat image(296, 400, CV_8UC3);
    const cv::Rect sky(0, 0, 400, 16), object(0, 16, 400, 224);
    cv::RNG rng(5);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const int grain = rng.uniform(-12, 13);
            const cv::Vec3i base = y < sky.height            ? cv::Vec3i(120, 190, 230)
                                   : object.contains({x, y}) ? cv::Vec3i(190, 175, 160)
                                                             : cv::Vec3i(25, 30, 30);
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(base[0] + grain),
                                                  cv::saturate_cast<uchar>(base[1] + grain),
                                                  cv::saturate_cast<uchar>(base[2] + grain));
        }
    cv::rectangle(image, cv::Rect(30, 110, 70, 40), cv::Scalar(30, 30, 210), -1);
    cv::rectangle(image, cv::Rect(300, 110, 70, 40), cv::Scalar(30, 30, 210), -1);
    cv::Mat objectMask = cv::Mat::zeros(image.size(), CV_8U), skyMask = objectMask.clone();
    objectMask(object).setTo(255);
    skyMask(sky).setTo(255);

    const cv::Mat seed = stages::SalientRegionMask(image, stages::ComputeSaliency(image));
    EXPECT_EQ(FourConnectedRegions(seed), 1);
    EXPECT_GE(cv::countNonZero(seed & objectMask), 0.85 * cv::countNonZero(objectMask));
    // The refinement grows the seed by 20 pixels before it learns the background.
    cv::Mat grown;
    cv::dilate(seed, grown, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(41, 41)));
    EXPECT_LE(cv::countNonZero(grown & skyMask), cv::countNonZero(skyMask) / 10);
    // Held off no deeper than that: a band of the object given to the refinement
    // as background would take the object away with it.
    cv::Mat refined = seed.clone();
    MendMask(image, refined);
    EXPECT_LE(cv::countNonZero(refined & skyMask), cv::countNonZero(skyMask) / 10);
    EXPECT_GE(IoU(refined, objectMask), 0.9);
}

// A close-up whose object fills the frame, as a face fills it with its fur:
// a bright patch over the middle of a grainy surround that runs out to every
// side. The surround is the object's own, as finely grained as the patch and
// not seen in the middle, so the seed is the whole frame and the refinement
// learns the background from the frame's edge. The same patch on a smooth
// surround, or a smaller one with the grainy surround around it in the middle,
// is an object on its background, and the seed is the patch.
TEST(SaliencyCut, ObjectFillingTheFrameGivesTheWholeFrame) {
    const struct {
        const char* what;
        cv::Size patchAxes;
        int surroundGrain;
        bool wholeFrame;
    } cases[] = {
        {"grainy surround", {110, 80}, 25, true},
        {"smooth surround", {110, 80}, 0, false},
        {"grainy surround, seen in the middle", {60, 45}, 25, false},
    };
    for (const auto& c : cases) {
        cv::Mat patch = cv::Mat::zeros(296, 400, CV_8U);
        cv::ellipse(patch, {200, 148}, c.patchAxes, 0, 0, 360, cv::Scalar(255), -1);
        cv::Mat image(patch.size(), CV_8UC3);
        cv::RNG rng(5);
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x) {
                const bool inPatch = patch.at<uchar>(y, x) != 0;
                const int grain = rng.uniform(-25, 26);
                const int g = inPatch ? grain : grain * c.surroundGrain / 25;
                image.at<cv::Vec3b>(y, x) = inPatch ? cv::Vec3b(cv::saturate_cast<uchar>(70 + g),
                                                                cv::saturate_cast<uchar>(60 + g),
                                                                cv::saturate_cast<uchar>(215 + g))
                                                    : cv::Vec3b(cv::saturate_cast<uchar>(40 + g),
                                                                cv::saturate_cast<uchar>(85 + g),
                                                                cv::saturate_cast<uchar>(120 + g));
            }
        const cv::Mat seed = stages::SalientRegionMask(image, stages::ComputeSaliency(image));
        if (c.wholeFrame) {
            EXPECT_EQ(cv::countNonZero(seed), static_cast<int>(seed.total())) << c.what;
        } else {
            EXPECT_EQ(FourConnectedRegions(seed), 1) << c.what;
            EXPECT_GE(IoU(seed, patch), 0.8) << c.what;
        }
    }
}

TEST(SaliencyCut, PictureWithoutAnObjectGivesAnEmptyOrSmallSeed) {
    cv::Mat texture = DiscOnTexture({200, 148}, 1);  // the background alone
    cv::Mat gradient(296, 400, CV_8UC3);
    for (int y = 0; y < gradient.rows; ++y)
        for (int x = 0; x < gradient.cols; ++x)
            gradient.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(x * 255 / 399), static_cast<uchar>(120),
                          static_cast<uchar>(y * 255 / 295));
    cv::Mat noise(296, 400, CV_8UC3);
    cv::RNG rng(3);
    rng.fill(noise, cv::RNG::UNIFORM, 100, 156);
    const struct {
        const char* what;
        cv::Mat image;
    } cases[] = {
        {"flat grey", cv::Mat(296, 400, CV_8UC3, cv::Scalar(128, 128, 128))},
        {"textured background", texture},
        {"smooth gradient", gradient},
        {"fine noise", noise},
    };
    for (const auto& c : cases) {
        const cv::Mat seed = stages::SalientRegionMask(c.image, stages::ComputeSaliency(c.image));
        ASSERT_EQ(seed.size(), c.image.size()) << c.what;
        EXPECT_LE(cv::countNonZero(seed), seed.total() / 50) << c.what;
    }
}

TEST(SaliencyCut, TinyPicturesGiveMapsAndMasksOfTheirSize) {
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(2, 7), cv::Size(3, 3), cv::Size(40, 4)}) {
        cv::Mat image(size, CV_8UC3, cv::Scalar(20, 30, 40));
        image.at<cv::Vec3b>(size.height / 2, size.width / 2) = cv::Vec3b(250, 250, 250);
        const cv::Mat saliency = stages::ComputeSaliency(image);
        ASSERT_EQ(saliency.size(), size);
        ASSERT_EQ(saliency.type(), CV_8UC1);
        EXPECT_EQ(stages::SalientRegionMask(image, saliency).size(), size);
    }
}

}  // namespace
