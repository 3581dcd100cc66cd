#include "stages/saliency.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "refine/mask_operations.h"
#include "stages/boundary_connectivity.h"
#include "stages/colour_cut.h"
#include "stages/partition.h"

namespace stages {

namespace {

constexpr float kUnreached = std::numeric_limits<float>::max();

// Raster passes of the barrier transform, forward and backward alternately;
// three are enough on photographs.
constexpr int kBarrierPasses = 3;
// Width of the frame bands whose colours model the background, as a share of
// the picture's shorter side.
constexpr double kBorderBand = 0.1;
// Width of the smoothing square: this times the square root of the cue's mean.
constexpr double kSmoothingScale = 50.0;
// The peak of the barrier summed over the three Lab channels says whether a
// picture holds anything that stands out: below the first value nothing does
// and the map is dark, from the second on it is kept whole, and in between it
// is dimmed in proportion. Photographs of objects reach 75 and more.
constexpr double kBarrierNothing = 30.0;
constexpr double kBarrierSomething = 60.0;
// Which sides of the frame are background (BackgroundFrame): the depth of the
// frame strip as a share of the shorter side, the segments of a side, and the
// scores of an object side and of a plain background side.
constexpr double kFrameStrip = 0.04;
constexpr int kSideSegments = 4;
constexpr double kObjectSide = 55.0;
constexpr double kBackgroundSide = 25.0;
// A side that scores at least kLikelyObjectSide, short of kObjectSide, is
// left out of the background too when its frame is, at its median, nearer to
// the map's object core than to the plain background side by kJoinedLead Lab
// units (CoreLead); unless more than kMostJoinedSides sides are, when the core
// reaches the background itself and the comparison tells nothing.
constexpr double kLikelyObjectSide = 40.0;
constexpr double kJoinedLead = 10.0;
constexpr int kMostJoinedSides = 2;
// A map that stands on a smooth gradient. When at least kGradientJoined of
// its mass lies on regions that reach the frame's background by steps of at
// most kGradientTolerance Lab units (FrameJoinedShare, within kGradientReach),
// it is made again with geodesic steps costing kGradientTolerance less; if
// that keeps less than kGradientKept of its mean, the gradient, not the
// object, held it up, and it is taken down to the product of the two.
constexpr double kGradientTolerance = 2.0;
constexpr double kGradientReach = 2.0;
constexpr double kGradientJoined = 0.5;
constexpr double kGradientKept = 0.6;
// The seed hypotheses: map values above these shares of Otsu's threshold of
// the map, tried in turn, and above a floor, so that a dim map gives no seed.
constexpr double kSeedSharesOfOtsu[] = {0.6, 0.8, 1.0};
constexpr double kSeedFloor = 64.0;
// The share of the picture that a seed leaves the refinement to learn the
// background from (RefinementRoom) for it to be taken; below it, the next
// hypothesis is tried.
constexpr double kRefinementRoom = 0.1;
// A stricter hypothesis is tried only while its seed keeps this share of the
// first seed's area.
constexpr double kKeptShare = 0.75;
// A first seed that leaves the refinement room but runs along the frame, over
// at least kFrameRun of the frame's pixels, gives way to the next stricter
// seed where that keeps at least kTrimmedShare of its area and touches at most
// kFreedFrame of the frame that the first touched (RimTrimmed).
constexpr double kFrameRun = 0.05;
constexpr double kTrimmedShare = 0.9;
constexpr double kFreedFrame = 0.7;
// A side of the frame that the seed comes near without touching it
// (HoldOffNearedSide): the refinement's growth of the seed (refine/) reaches
// the frame along at least kNearedShare of the side, the seed itself touches
// it along at most kTouchedShare, and the map there is at most kDimFrame of
// the seed's mean; it counts only where the growth reaches at least
// kNearedSides sides in all, this one included.
constexpr int kRefinementGrowth = kPreparedGrowth;
constexpr double kNearedShare = 0.5;
constexpr double kTouchedShare = 0.05;
constexpr double kDimFrame = 0.5;
constexpr int kNearedSides = 3;
// A support that the seed runs along to the frame (LetGoOfSupport): the
// seed's colours count as the object's where their share in the seed is at
// least kSupportKept of their shares in the seed and the refinement's room
// together; a limb is what an opening by a disc of kSupportOpening of the
// body's largest inscribed radius takes away, a support a limb that reaches
// the frame, holds at least kSupportLimb of the object's part and lies at
// least kSupportApart Lab units from the body's mean colour. The seed left is
// shrunk by at least kSupportShrinkLeast of the shorter side and on until it
// comes away from the frame, by at most kSupportShrink.
constexpr double kSupportKept = 0.75;
constexpr double kSupportOpening = 0.6;
constexpr double kSupportLimb = 0.12;
constexpr double kSupportApart = 10.0;
constexpr double kSupportShrinkLeast = 0.01;
constexpr double kSupportShrink = 0.04;
// An object that fills the frame (FillsTheFrame): the seed's core is detailed,
// its fine detail (mean absolute Laplacian of the grey picture) at least
// kDetailedCore grey levels, and every side's frame strip holds at least
// kFrameDetail of that detail.
constexpr double kDetailedCore = 30.0;
constexpr double kFrameDetail = 0.75;
// The core: the seed shrunk by this share of the shorter side.
constexpr double kDetailCoreShare = 0.03;
// Sides in focus beside a blurred background (InFocusSidesLeftOut): the
// stretches of a side, the core's share of the map's peak, the scales of fine
// and of coarse detail (the blurs before each is measured), the thresholds of
// a stretch in focus and of a blurred one, and how many stretches make a side
// the object and the frame blurred.
constexpr int kFocusSegments = 8;
constexpr double kFocusCore = 0.5;
constexpr double kFineScale = 1.0;
constexpr double kCoarseScale = 3.0;
constexpr double kSharpDetail = 0.15;
constexpr double kSharpRatio = 0.5;
constexpr double kBlurredRatio = 0.35;
constexpr double kBlurredCoarse = 1.0;
constexpr double kCoreColour = 1.0;
constexpr double kFinestDetail = 0.6;
// The window over which a seed pixel's focus is measured (OutOfFocusLeftOut),
// as a share of the shorter side.
constexpr double kFocusWindow = 0.05;
constexpr int kSharpSides = 4;
constexpr int kBlurredStretches = 8;
// Gaps narrower than this share of the shorter side are closed before the
// largest region is chosen, so that an object cut in pieces stays one.
constexpr double kJoinShare = 0.03;
// The colour cut: the shorter side it works at, its passes, and the shares of
// the shorter side by which its trimap shrinks and grows the candidate.
constexpr double kCutSide = 120.0;
constexpr int kCutPasses = 3;
constexpr double kCoreShare = 0.14;
constexpr double kNearShare = 0.12;
// The band that the colour cut may take in around the first candidate starts
// as the object where the map there reaches this share of its threshold.
constexpr double kLeaningShare = 2.0 / 3.0;

// The sRGB value of an 8-bit sample, made linear.
float LinearSample(int value) {
    const double c = value / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

float LabCurve(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; }

cv::Mat Disc(int diameter) {
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(diameter, diameter));
}

int OddAtLeast3(double width) { return std::max(3, static_cast<int>(width) | 1); }

// One side of the frame (0 top, 1 bottom, 2 left, 3 right): its length, and
// the pixel at position t along it (left to right, top to bottom), d pixels in.
struct FrameSide {
    FrameSide(int side, int rows, int cols)
        : side(side), rows(rows), cols(cols), length(side < 2 ? cols : rows) {}
    cv::Point At(int t, int d) const {
        switch (side) {
            case 0:
                return {t, d};
            case 1:
                return {t, rows - 1 - d};
            case 2:
                return {d, t};
            default:
                return {cols - 1 - d, t};
        }
    }
    int side, rows, cols, length;
};

// One pixel of a pass: its own path, the one of its neighbour before it in
// the row and the one of its neighbour in the row visited before, extended by
// the pixel's value; the path kept goes to bestHigh and bestLow.
inline void ExtendPath(const cv::v_float32x4& v, const cv::v_float32x4& ownHigh,
                       const cv::v_float32x4& ownLow, const cv::v_float32x4& leftHigh,
                       const cv::v_float32x4& leftLow, const cv::v_float32x4& beforeHigh,
                       const cv::v_float32x4& beforeLow, cv::v_float32x4& bestHigh,
                       cv::v_float32x4& bestLow) {
    bestHigh = ownHigh;
    bestLow = ownLow;
    cv::v_float32x4 best = bestHigh - bestLow;
    {
        const cv::v_float32x4 h = cv::v_max(v, leftHigh), l = cv::v_min(v, leftLow);
        const cv::v_float32x4 barrier = h - l;
        const cv::v_float32x4 wins = barrier < best;
        best = cv::v_select(wins, barrier, best);
        bestHigh = cv::v_select(wins, h, bestHigh);
        bestLow = cv::v_select(wins, l, bestLow);
    }
    {
        const cv::v_float32x4 h = cv::v_max(v, beforeHigh);
        const cv::v_float32x4 l = cv::v_min(v, beforeLow);
        const cv::v_float32x4 wins = h - l < best;
        bestHigh = cv::v_select(wins, h, bestHigh);
        bestLow = cv::v_select(wins, l, bestLow);
    }
}

// One raster pass of the fast minimum barrier distance transform over the
// channels of a Lab image, each on its own: every pixel tries the paths of
// its two neighbours already visited in this pass (up and left forward, down
// and right backward), extended by itself, and keeps one when that path's
// barrier (highest minus lowest value) is lower than its own. A pixel holds
// the highest and lowest value of its path, its barrier their difference; a
// pixel that no path reaches yet holds +inf and -inf, whose barrier no path
// beats and which no neighbour's path takes up. The images hold four lanes a
// pixel, the three channels and an unused one, so that the channels go
// together through one vector; each lane's arithmetic is that of the channel
// alone (the maximum and minimum keep the neighbour's value on a tie, as
// std::max and std::min do).
void MinimumBarrierPass(const cv::Mat& value32F4C, cv::Mat& high32F4C, cv::Mat& low32F4C,
                        bool forward) {
    const int rows = value32F4C.rows, cols = value32F4C.cols;
    const int step = forward ? 1 : -1;
    const int yFirst = forward ? 1 : rows - 2, yEnd = forward ? rows - 1 : 0;
    const int xFirst = forward ? 1 : cols - 2, xEnd = forward ? cols - 1 : 0;
    const int start = 4 * (xFirst - step);
    int y = yFirst;
    // Two rows at a time, the second a row behind the first at each pixel:
    // its pixel takes up the first's, just found, so each pixel sees the paths
    // it would row by row, and the two rows' chains of pixels overlap.
    for (; y != yEnd && y + step != yEnd; y += 2 * step) {
        const float* value = value32F4C.ptr<float>(y);
        const float* value2 = value32F4C.ptr<float>(y + step);
        float* high = high32F4C.ptr<float>(y);
        float* low = low32F4C.ptr<float>(y);
        float* high2 = high32F4C.ptr<float>(y + step);
        float* low2 = low32F4C.ptr<float>(y + step);
        const float* highBefore = high32F4C.ptr<float>(y - step);
        const float* lowBefore = low32F4C.ptr<float>(y - step);
        cv::v_float32x4 leftHigh = cv::v_load(high + start), leftLow = cv::v_load(low + start);
        cv::v_float32x4 leftHigh2 = cv::v_load(high2 + start), leftLow2 = cv::v_load(low2 + start);
        for (int x = xFirst; x != xEnd; x += step) {
            const int at = 4 * x;
            cv::v_float32x4 bestHigh, bestLow, bestHigh2, bestLow2;
            ExtendPath(cv::v_load(value + at), cv::v_load(high + at), cv::v_load(low + at),
                       leftHigh, leftLow, cv::v_load(highBefore + at), cv::v_load(lowBefore + at),
                       bestHigh, bestLow);
            ExtendPath(cv::v_load(value2 + at), cv::v_load(high2 + at), cv::v_load(low2 + at),
                       leftHigh2, leftLow2, bestHigh, bestLow, bestHigh2, bestLow2);
            cv::v_store(high + at, bestHigh);
            cv::v_store(low + at, bestLow);
            cv::v_store(high2 + at, bestHigh2);
            cv::v_store(low2 + at, bestLow2);
            leftHigh = bestHigh;
            leftLow = bestLow;
            leftHigh2 = bestHigh2;
            leftLow2 = bestLow2;
        }
    }
    for (; y != yEnd; y += step) {
        const float* value = value32F4C.ptr<float>(y);
        float* high = high32F4C.ptr<float>(y);
        float* low = low32F4C.ptr<float>(y);
        const float* highBefore = high32F4C.ptr<float>(y - step);
        const float* lowBefore = low32F4C.ptr<float>(y - step);
        // The previous pixel of the row, kept in registers.
        cv::v_float32x4 leftHigh = cv::v_load(high + start), leftLow = cv::v_load(low + start);
        for (int x = xFirst; x != xEnd; x += step) {
            const int at = 4 * x;
            cv::v_float32x4 bestHigh, bestLow;
            ExtendPath(cv::v_load(value + at), cv::v_load(high + at), cv::v_load(low + at),
                       leftHigh, leftLow, cv::v_load(highBefore + at), cv::v_load(lowBefore + at),
                       bestHigh, bestLow);
            cv::v_store(high + at, bestHigh);
            cv::v_store(low + at, bestLow);
            leftHigh = bestHigh;
            leftLow = bestLow;
        }
    }
}

// The summed minimum barrier distance of every pixel over the three channels
// of a Lab image from the seed pixels (non-zero in seeds8U), by alternating
// raster passes over the image padded by one pixel that no path starts from;
// a channel that no path reaches adds 0.
cv::Mat MinimumBarrierDistance(const cv::Mat& lab32F3C, const cv::Mat& seeds8U) {
    const int rows = lab32F3C.rows, cols = lab32F3C.cols;
    const float unreached = std::numeric_limits<float>::infinity();
    cv::Mat value(rows + 2, cols + 2, CV_32FC4), high(value.size(), CV_32FC4),
        low(value.size(), CV_32FC4);
    for (int y = 0; y < rows + 2; ++y) {
        const cv::Vec3f* in = lab32F3C.ptr<cv::Vec3f>(std::clamp(y - 1, 0, rows - 1));
        const unsigned char* seed =
            y >= 1 && y <= rows ? seeds8U.ptr<unsigned char>(y - 1) : nullptr;
        cv::Vec4f* v = value.ptr<cv::Vec4f>(y);
        cv::Vec4f* h = high.ptr<cv::Vec4f>(y);
        cv::Vec4f* l = low.ptr<cv::Vec4f>(y);
        for (int x = 0; x < cols + 2; ++x) {
            const cv::Vec3f& c = in[std::clamp(x - 1, 0, cols - 1)];
            v[x] = cv::Vec4f(c[0], c[1], c[2], 0.0f);
            const bool isSeed = seed != nullptr && x >= 1 && x <= cols && seed[x - 1] != 0;
            h[x] = isSeed ? v[x] : cv::Vec4f::all(unreached);
            l[x] = isSeed ? v[x] : cv::Vec4f::all(-unreached);
        }
    }
    for (int pass = 0; pass < kBarrierPasses; ++pass)
        MinimumBarrierPass(value, high, low, pass % 2 == 0);
    // Without seeds no path starts: nothing is reached, and nothing stands out.
    cv::Mat sum(lab32F3C.size(), CV_32F);
    for (int y = 0; y < rows; ++y) {
        const cv::Vec4f* h = high.ptr<cv::Vec4f>(y + 1) + 1;
        const cv::Vec4f* l = low.ptr<cv::Vec4f>(y + 1) + 1;
        float* out = sum.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            float total = 0;
            for (int c = 0; c < 3; ++c) total += h[x][c] < unreached ? h[x][c] - l[x][c] : 0.0f;
            out[x] = total;
        }
    }
    return sum;
}

// How far each pixel's colour lies from the colours of the background frame:
// for each side, the Mahalanobis distance from the colour distribution of a
// band along it, beside the side's background frame pixels only, scaled to
// [0, 1]; the distances are added less the largest, so that an object touching
// one of the background sides still stands out against the others.
cv::Mat BorderContrast(const cv::Mat& lab32F3C, const cv::Mat& backgroundFrame8U) {
    const int rows = lab32F3C.rows, cols = lab32F3C.cols;
    const int band = std::max(1, static_cast<int>(kBorderBand * std::min(rows, cols)));
    cv::Mat sum = cv::Mat::zeros(rows, cols, CV_32F), largest = sum.clone();
    int sidesUsed = 0;
    for (int side = 0; side < 4; ++side) {
        const FrameSide frameSide(side, rows, cols);
        std::vector<cv::Vec3f> samples;
        for (int t = 0; t < frameSide.length; ++t) {
            if (backgroundFrame8U.at<unsigned char>(frameSide.At(t, 0)) == 0) continue;
            for (int d = 0; d < band; ++d)
                samples.push_back(lab32F3C.at<cv::Vec3f>(frameSide.At(t, d)));
        }
        if (samples.empty()) continue;
        ++sidesUsed;
        const cv::Mat bandSamples(static_cast<int>(samples.size()), 3, CV_32F, samples.data());
        cv::Mat covariance, mean;
        cv::calcCovarMatrix(bandSamples, covariance, mean,
                            cv::COVAR_NORMAL | cv::COVAR_ROWS | cv::COVAR_SCALE, CV_64F);
        // A band of one flat colour has no spread; a floor of one Lab unit keeps
        // the inverse finite.
        covariance += cv::Mat::eye(3, 3, CV_64F);
        cv::Mat inverse;
        cv::invert(covariance, inverse, cv::DECOMP_CHOLESKY);
        float q[9], m[3];
        for (int i = 0; i < 9; ++i) q[i] = static_cast<float>(inverse.at<double>(i / 3, i % 3));
        for (int i = 0; i < 3; ++i) m[i] = static_cast<float>(mean.at<double>(0, i));
        // Four pixels at a time, each with the arithmetic of the one-pixel loop
        // below (which finishes the row): the same products and sums in the
        // same order, and a maximum that keeps the square as std::max does.
        const cv::v_float32x4 vm0 = cv::v_setall_f32(m[0]), vm1 = cv::v_setall_f32(m[1]),
                              vm2 = cv::v_setall_f32(m[2]), zero = cv::v_setzero_f32();
        cv::v_float32x4 vq[9];
        for (int i = 0; i < 9; ++i) vq[i] = cv::v_setall_f32(q[i]);
        cv::Mat distance(rows, cols, CV_32F);
        for (int y = 0; y < rows; ++y) {
            const cv::Vec3f* colour = lab32F3C.ptr<cv::Vec3f>(y);
            float* out = distance.ptr<float>(y);
            int x = 0;
            for (; x + 4 <= cols; x += 4) {
                cv::v_float32x4 c0, c1, c2;
                cv::v_load_deinterleave(&colour[x][0], c0, c1, c2);
                const cv::v_float32x4 d0 = c0 - vm0, d1 = c1 - vm1, d2 = c2 - vm2;
                const cv::v_float32x4 squared = d0 * (vq[0] * d0 + vq[1] * d1 + vq[2] * d2) +
                                                d1 * (vq[3] * d0 + vq[4] * d1 + vq[5] * d2) +
                                                d2 * (vq[6] * d0 + vq[7] * d1 + vq[8] * d2);
                cv::v_store(out + x, cv::v_sqrt(cv::v_max(zero, squared)));
            }
            for (; x < cols; ++x) {
                const float d0 = colour[x][0] - m[0], d1 = colour[x][1] - m[1],
                            d2 = colour[x][2] - m[2];
                const float squared = d0 * (q[0] * d0 + q[1] * d1 + q[2] * d2) +
                                      d1 * (q[3] * d0 + q[4] * d1 + q[5] * d2) +
                                      d2 * (q[6] * d0 + q[7] * d1 + q[8] * d2);
                out[x] = std::sqrt(std::max(squared, 0.0f));
            }
        }
        double high = 0;
        cv::minMaxLoc(distance, nullptr, &high);
        if (high > 0) distance /= high;
        sum += distance;
        largest = cv::max(largest, distance);
    }
    return sidesUsed >= 2 ? cv::Mat(sum - largest) : sum;
}

// Coarse bin of a Lab colour for the colour counts of BackgroundFrame: 8 steps
// of lightness, 16 of each colour axis.
int ColourBin(const cv::Vec3f& lab) {
    const int l = std::clamp(static_cast<int>(lab[0] / 12.5f), 0, 7);
    const int a = std::clamp(static_cast<int>((lab[1] + 128.0f) / 16.0f), 0, 15);
    const int b = std::clamp(static_cast<int>((lab[2] + 128.0f) / 16.0f), 0, 15);
    return (l * 16 + a) * 16 + b;
}
constexpr int kColourBins = 8 * 16 * 16;

// The frame pixels that count as background. An object that fills the frame
// touches several sides, and its colours there are as common in the middle of
// the picture as along the frame, where background colours are rarer in the
// middle than along the frame. Each pixel of a strip along the frame scores
// 100 c / (c + f), c and f the shares of its colour bin in the middle third of
// the picture and in the strip; each side is cut into segments, and a side
// whose segments score kObjectSide or more on three quarters of its length is
// left out of the background, as long as some other side is plainly
// background (scores at most kBackgroundSide) and stays in it. The scores are
// kept for JoinedSidesLeftOut.
struct FrameSides {
    cv::Mat background;  // the frame pixels that count as background (255)
    int plainSide = -1;  // the lowest side, where it is plainly background
    double sideScore[4] = {0, 0, 0, 0};
    std::vector<double> pixelScore[4];  // of each side's frame pixels, along it
};

FrameSides BackgroundFrame(const cv::Mat& lab32F3C) {
    const int rows = lab32F3C.rows, cols = lab32F3C.cols;
    FrameSides sides;
    cv::Mat& frame = sides.background;
    frame = cv::Mat::zeros(rows, cols, CV_8U);
    frame.row(0).setTo(255);
    frame.row(rows - 1).setTo(255);
    frame.col(0).setTo(255);
    frame.col(cols - 1).setTo(255);
    const int depth = std::max(1, static_cast<int>(kFrameStrip * std::min(rows, cols)));
    if (2 * depth >= std::min(rows, cols) || std::min(rows, cols) < 3 * kSideSegments) return sides;

    std::vector<double> middle(kColourBins, 0.0), strip(kColourBins, 0.0);
    for (int y = rows / 3; y < 2 * rows / 3; ++y)
        for (int x = cols / 3; x < 2 * cols / 3; ++x)
            middle[static_cast<size_t>(ColourBin(lab32F3C.at<cv::Vec3f>(y, x)))] += 1;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            if (y < depth || x < depth || y >= rows - depth || x >= cols - depth)
                strip[static_cast<size_t>(ColourBin(lab32F3C.at<cv::Vec3f>(y, x)))] += 1;
    const double middleCount = (2 * rows / 3 - rows / 3) * (2 * cols / 3 - cols / 3);
    const double stripCount =
        static_cast<double>(rows) * cols - (rows - 2.0 * depth) * (cols - 2.0 * depth);
    auto score = [&](const cv::Vec3f& colour) {
        const size_t bin = static_cast<size_t>(ColourBin(colour));
        const double c = middle[bin] / middleCount, f = strip[bin] / stripCount;
        return 100.0 * c / (c + f);
    };

    // A frame pixel scores the mean over the strip inwards of it; a segment
    // the median of its pixels; a side the second lowest of its segments.
    std::vector<double>* pixelScore = sides.pixelScore;
    double* sideScore = sides.sideScore;
    for (int side = 0; side < 4; ++side) {
        const FrameSide frameSide(side, rows, cols);
        for (int t = 0; t < frameSide.length; ++t) {
            double sum = 0;
            for (int d = 0; d < depth; ++d)
                sum += score(lab32F3C.at<cv::Vec3f>(frameSide.At(t, d)));
            pixelScore[side].push_back(sum / depth);
        }
        double segmentScore[kSideSegments];
        for (int k = 0; k < kSideSegments; ++k) {
            std::vector<double> scores(
                pixelScore[side].begin() + k * frameSide.length / kSideSegments,
                pixelScore[side].begin() + (k + 1) * frameSide.length / kSideSegments);
            std::nth_element(scores.begin(), scores.begin() + scores.size() / 2, scores.end());
            segmentScore[k] = scores[scores.size() / 2];
        }
        std::sort(segmentScore, segmentScore + kSideSegments);
        sideScore[side] = segmentScore[1];
    }
    const int lowest = static_cast<int>(std::min_element(sideScore, sideScore + 4) - sideScore);
    if (sideScore[lowest] > kBackgroundSide) return sides;
    sides.plainSide = lowest;
    bool objectSide[4], anyObjectSide = false;
    for (int side = 0; side < 4; ++side) {
        objectSide[side] = side != lowest && sideScore[side] >= kObjectSide;
        anyObjectSide = anyObjectSide || objectSide[side];
    }
    if (!anyObjectSide) return sides;
    // An object that fills the frame may touch the background sides too; their
    // pixels that score as the object are left out as well.
    for (int side = 0; side < 4; ++side) {
        const FrameSide frameSide(side, rows, cols);
        for (int t = 0; t < frameSide.length; ++t)
            if (objectSide[side] || pixelScore[side][static_cast<size_t>(t)] >= kObjectSide)
                frame.at<unsigned char>(frameSide.At(t, 0)) = 0;
    }
    return sides;
}

// The background frame with the given sides' frame pixels left out; empty
// when that leaves it as it was.
cv::Mat SidesLeftOut(const cv::Mat& background8U, const bool leftOut[4]) {
    cv::Mat frame = background8U.clone();
    bool changed = false;
    for (int side = 0; side < 4; ++side) {
        if (!leftOut[side]) continue;
        const FrameSide frameSide(side, frame.rows, frame.cols);
        for (int t = 0; t < frameSide.length; ++t) {
            unsigned char& pixel = frame.at<unsigned char>(frameSide.At(t, 0));
            changed = changed || pixel != 0;
            pixel = 0;
        }
    }
    return changed ? frame : cv::Mat();
}

// The background frame of BackgroundFrame with the sides that score as likely
// object and are joined to the map's object core over the partition (see
// kLikelyObjectSide) left out as well; empty when no side is.
cv::Mat JoinedSidesLeftOut(const cv::Mat& lab32F3C, const cv::Mat& labels32S, int regionCount,
                           const cv::Mat& map32F, const FrameSides& sides) {
    const int rows = lab32F3C.rows, cols = lab32F3C.cols;
    if (sides.plainSide < 0) return cv::Mat();
    bool likely = false;
    for (int side = 0; side < 4; ++side)
        likely = likely || (side != sides.plainSide && sides.sideScore[side] >= kLikelyObjectSide &&
                            sides.sideScore[side] < kObjectSide);
    if (!likely) return cv::Mat();

    // The plain background side's frame pixels that score as background.
    cv::Mat seeds = cv::Mat::zeros(rows, cols, CV_8U);
    const FrameSide plain(sides.plainSide, rows, cols);
    for (int t = 0; t < plain.length; ++t)
        if (sides.pixelScore[sides.plainSide][static_cast<size_t>(t)] <= kBackgroundSide)
            seeds.at<unsigned char>(plain.At(t, 0)) = 255;
    const cv::Mat lead = CoreLead(lab32F3C, labels32S, regionCount, map32F, seeds);
    if (lead.empty()) return cv::Mat();

    bool joined[4] = {false, false, false, false};
    int joinedCount = 0;
    for (int side = 0; side < 4; ++side) {
        if (side == sides.plainSide) continue;
        const FrameSide frameSide(side, rows, cols);
        std::vector<float> leads;
        for (int t = 0; t < frameSide.length; ++t)
            leads.push_back(lead.at<float>(frameSide.At(t, 0)));
        std::nth_element(leads.begin(), leads.begin() + leads.size() / 2, leads.end());
        joined[side] = leads[leads.size() / 2] <= -kJoinedLead;
        joinedCount += joined[side] ? 1 : 0;
    }
    if (joinedCount > kMostJoinedSides) return cv::Mat();
    bool leftOut[4];
    for (int side = 0; side < 4; ++side)
        leftOut[side] = joined[side] && sides.sideScore[side] >= kLikelyObjectSide;
    return SidesLeftOut(sides.background, leftOut);
}

// The background frame of BackgroundFrame with the frame pixels of the
// object's body running off the bottom (BodyBelowTheObject), along the frame
// from the bottom row, left out; empty
// when there is none. The object is what the first seed hypothesis would take
// of the map as the seed is cut from it (dimmed).
cv::Mat BodyLeftOut(const cv::Mat& lab32F3C, const cv::Mat& labels32S, int regionCount,
                    const cv::Mat& map32F, double dimming, const FrameSides& sides) {
    if (dimming <= 0) return cv::Mat();
    cv::Mat map8U, scratch;
    map32F.convertTo(map8U, CV_8U, 255.0 * dimming);
    const double otsu = cv::threshold(map8U, scratch, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const double level = std::max(kSeedSharesOfOtsu[0] * otsu, kSeedFloor) / (255.0 * dimming);
    const cv::Mat body = BodyBelowTheObject(lab32F3C, labels32S, regionCount, map32F, level);
    if (body.empty()) return cv::Mat();
    // Only the body's stretch of frame that runs on from the bottom row is left
    // out: where the body's colours join a backdrop elsewhere on the frame, that
    // is the backdrop.
    const int rows = body.rows, cols = body.cols;
    std::vector<cv::Point> around;
    for (int x = 0; x < cols; ++x) around.emplace_back(x, 0);
    for (int y = 1; y < rows; ++y) around.emplace_back(cols - 1, y);
    for (int x = cols - 2; x >= 0; --x) around.emplace_back(x, rows - 1);
    for (int y = rows - 2; y > 0; --y) around.emplace_back(0, y);
    const int n = static_cast<int>(around.size());
    std::vector<char> onBody(static_cast<size_t>(n)), keep(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        onBody[static_cast<size_t>(i)] =
            body.at<unsigned char>(around[static_cast<size_t>(i)]) != 0;
    for (int i = 0; i < n; ++i) {
        if (!onBody[static_cast<size_t>(i)] || around[static_cast<size_t>(i)].y != rows - 1 ||
            keep[static_cast<size_t>(i)])
            continue;
        for (int step : {1, -1})
            for (int j = i, k = 0; k < n && onBody[static_cast<size_t>(j)];
                 j = (j + step + n) % n, ++k)
                keep[static_cast<size_t>(j)] = 1;
    }
    cv::Mat frame = sides.background.clone();
    for (int i = 0; i < n; ++i)
        if (keep[static_cast<size_t>(i)])
            frame.at<unsigned char>(around[static_cast<size_t>(i)]) = 0;
    return cv::countNonZero(frame != sides.background) > 0 ? frame : cv::Mat();
}

// The focus measures of a picture, per pixel: its fine detail (the absolute
// Laplacian of the grey picture blurred by kFineScale) and its coarse detail
// (the gradient of the picture blurred by kCoarseScale).
void FocusMeasures(const cv::Mat& imageBgr, cv::Mat& fine, cv::Mat& coarse) {
    cv::Mat grey, smoothed, blurred, dx, dy;
    cv::cvtColor(imageBgr, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(smoothed, CV_32F);
    cv::GaussianBlur(smoothed, smoothed, cv::Size(0, 0), kFineScale);
    cv::Laplacian(smoothed, fine, CV_32F, 1);
    fine = cv::abs(fine);
    cv::GaussianBlur(grey, blurred, cv::Size(0, 0), kCoarseScale);
    cv::Sobel(blurred, dx, CV_32F, 1, 0, 1);
    cv::Sobel(blurred, dy, CV_32F, 0, 1, 1);
    cv::magnitude(dx, dy, coarse);
}

// The background frame with the sides in focus left out, where the rest of
// the frame is a blurred background: a close-up whose object fills the frame
// but for where the background shows, out of focus. Against the map's object
// core (its brightest part, shrunk), each of kFocusSegments stretches of a
// side is measured over a strip along it by its fine detail (the mean
// absolute Laplacian of the grey picture blurred by kFineScale) and its
// coarse detail (the mean gradient of the picture blurred by kCoarseScale).
// Both scales lie above the pixel's, where resampling and recompression move
// the detail of a sharp picture most and that of a blurred one least. A
// stretch is in focus when its fine detail is at least kSharpDetail of the
// core's and its fine to coarse ratio at least kSharpRatio of the core's; it
// is blurred when its ratio is below kBlurredRatio of the core's and its
// coarse detail still at least kBlurredCoarse grey levels (a flat sky is
// neither).
// A side is the object when at least kSharpSides of its stretches are in
// focus, with colours that the core holds at least kCoreColour per cent as
// often as the blurred stretches do, and one of them is detailed as finely as
// the core (kFinestDetail): a ground in focus below the object is coarser than
// it, or of colours of its own. Only where at least kBlurredStretches of the
// frame are blurred, and not every side is the object. Empty when no side is
// left out.
cv::Mat InFocusSidesLeftOut(const cv::Mat& imageBgr, const cv::Mat& lab32F3C, const cv::Mat& map32F,
                            const cv::Mat& background8U) {
    const int rows = imageBgr.rows, cols = imageBgr.cols, shorter = std::min(rows, cols);
    const int depth = std::max(1, static_cast<int>(kFrameStrip * shorter));
    if (4 * depth >= shorter || shorter < 4 * kFocusSegments) return cv::Mat();
    double peak = 0;
    cv::minMaxLoc(map32F, nullptr, &peak);
    if (peak <= 0) return cv::Mat();
    cv::Mat core = map32F >= kFocusCore * peak;
    cv::erode(core, core, Disc(OddAtLeast3(kDetailCoreShare * shorter)));
    const double corePixels = cv::countNonZero(core);
    if (corePixels == 0) return cv::Mat();

    cv::Mat fine, coarse;
    FocusMeasures(imageBgr, fine, coarse);
    const double coreFine = cv::mean(fine, core)[0], coreCoarse = cv::mean(coarse, core)[0];
    if (coreFine <= 0 || coreCoarse <= 0) return cv::Mat();

    struct Stretch {
        cv::Rect strip;
        double detail;  // fine detail against the core's
        bool inFocus;
    };
    std::vector<Stretch> stretches[4];
    cv::Mat blurredFrame = cv::Mat::zeros(rows, cols, CV_8U);
    int blurredCount = 0;
    for (int side = 0; side < 4; ++side) {
        const int length = side < 2 ? cols : rows;
        for (int k = 0; k < kFocusSegments; ++k) {
            const int a = k * length / kFocusSegments, b = (k + 1) * length / kFocusSegments;
            // Strips a pixel short of the frame, where the filters mirror.
            const cv::Rect strip = (side == 0   ? cv::Rect(a, 1, b - a, depth)
                                    : side == 1 ? cv::Rect(a, rows - 1 - depth, b - a, depth)
                                    : side == 2 ? cv::Rect(1, a, depth, b - a)
                                                : cv::Rect(cols - 1 - depth, a, depth, b - a)) &
                                   cv::Rect(1, 1, cols - 2, rows - 2);
            const double f = cv::mean(fine(strip))[0] / coreFine;
            const double g = cv::mean(coarse(strip))[0];
            const double ratio = g > 0 ? f * coreCoarse / g : 0.0;
            const bool inFocus = f >= kSharpDetail && ratio >= kSharpRatio;
            if (ratio < kBlurredRatio && g >= kBlurredCoarse) {
                blurredFrame(strip).setTo(255);
                ++blurredCount;
            }
            stretches[side].push_back({strip, f, inFocus});
        }
    }
    if (blurredCount < kBlurredStretches) return cv::Mat();

    std::vector<double> inCore(kColourBins, 0.0), inBlurred(kColourBins, 0.0);
    const double blurredPixels = cv::countNonZero(blurredFrame);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const size_t bin = static_cast<size_t>(ColourBin(lab32F3C.at<cv::Vec3f>(y, x)));
            if (core.at<unsigned char>(y, x) != 0) inCore[bin] += 1.0 / corePixels;
            if (blurredFrame.at<unsigned char>(y, x) != 0) inBlurred[bin] += 1.0 / blurredPixels;
        }
    // The median over a strip of 100 c / (c + b), c and b the shares of each
    // pixel's colour bin in the core and in the blurred stretches.
    auto coreColour = [&](const cv::Rect& strip) {
        std::vector<double> scores;
        for (int y = strip.y; y < strip.y + strip.height; ++y)
            for (int x = strip.x; x < strip.x + strip.width; ++x) {
                const size_t bin = static_cast<size_t>(ColourBin(lab32F3C.at<cv::Vec3f>(y, x)));
                const double c = inCore[bin], b = inBlurred[bin];
                scores.push_back(c + b > 0 ? 100.0 * c / (c + b) : 0.0);
            }
        std::nth_element(scores.begin(), scores.begin() + scores.size() / 2, scores.end());
        return scores[scores.size() / 2];
    };
    bool objectSide[4];
    int objectSides = 0;
    for (int side = 0; side < 4; ++side) {
        int sharp = 0;
        double finest = 0;
        for (const Stretch& stretch : stretches[side]) {
            if (!stretch.inFocus || coreColour(stretch.strip) < kCoreColour) continue;
            ++sharp;
            finest = std::max(finest, stretch.detail);
        }
        objectSide[side] = sharp >= kSharpSides && finest >= kFinestDetail;
        objectSides += objectSide[side] ? 1 : 0;
    }
    if (objectSides == 0 || objectSides == 4) return cv::Mat();
    return SidesLeftOut(background8U, objectSide);
}

// Morphological reconstruction by dilation of marker under mask, in place
// (Vincent's hybrid algorithm: two raster passes, then a queue for what they
// leave; 8-connected). The work is done on copies framed by a pixel of 0 in
// both, which neither raises nor is raised, so that no neighbour needs a
// bounds check.
void ReconstructByDilation(cv::Mat& marker8U, const cv::Mat& mask8U) {
    const int rows = marker8U.rows, cols = marker8U.cols;
    const int stride = cols + 2;
    std::vector<unsigned char> value(static_cast<size_t>(rows + 2) * stride, 0),
        limit(value.size(), 0), raised(static_cast<size_t>(stride));
    for (int y = 0; y < rows; ++y) {
        const unsigned char* in = marker8U.ptr<unsigned char>(y);
        const unsigned char* bound = mask8U.ptr<unsigned char>(y);
        unsigned char* v = &value[static_cast<size_t>(y + 1) * stride + 1];
        unsigned char* l = &limit[static_cast<size_t>(y + 1) * stride + 1];
        for (int x = 0; x < cols; ++x) {
            v[x] = std::min(in[x], bound[x]);
            l[x] = bound[x];
        }
    }
    // Forward: the three pixels above first (independent of this row's
    // order), then the left neighbour in order.
    for (int y = 1; y <= rows; ++y) {
        unsigned char* row = &value[static_cast<size_t>(y) * stride];
        const unsigned char* above = row - stride;
        const unsigned char* bound = &limit[static_cast<size_t>(y) * stride];
        for (int x = 1; x <= cols; ++x)
            raised[static_cast<size_t>(x)] =
                std::max(std::max(row[x], above[x - 1]), std::max(above[x], above[x + 1]));
        unsigned char left = 0;
        for (int x = 1; x <= cols; ++x) {
            left = std::min(std::max(raised[static_cast<size_t>(x)], left), bound[x]);
            row[x] = left;
        }
    }
    std::vector<int> queue;
    for (int y = rows; y >= 1; --y) {
        unsigned char* row = &value[static_cast<size_t>(y) * stride];
        const unsigned char* below = row + stride;
        const unsigned char* bound = &limit[static_cast<size_t>(y) * stride];
        const unsigned char* boundBelow = bound + stride;
        for (int x = 1; x <= cols; ++x)
            raised[static_cast<size_t>(x)] =
                std::max(std::max(row[x], below[x - 1]), std::max(below[x], below[x + 1]));
        for (int x = cols; x >= 1; --x) {
            const unsigned char v =
                std::min(std::max(raised[static_cast<size_t>(x)], row[x + 1]), bound[x]);
            row[x] = v;
            // A later neighbour that this value could still raise starts the
            // queue (the four tests joined without a branch between them).
            const auto couldRaise = [v](unsigned char neighbour, unsigned char limit) {
                return static_cast<int>(neighbour < v) & static_cast<int>(neighbour < limit);
            };
            if ((couldRaise(row[x + 1], bound[x + 1]) |
                 couldRaise(below[x - 1], boundBelow[x - 1]) | couldRaise(below[x], boundBelow[x]) |
                 couldRaise(below[x + 1], boundBelow[x + 1])) != 0)
                queue.push_back(y * stride + x);
        }
    }
    const int around[8] = {-stride - 1, -stride,    -stride + 1, -1,
                           1,           stride - 1, stride,      stride + 1};
    for (size_t next = 0; next < queue.size(); ++next) {
        const int p = queue[next];
        const unsigned char v = value[static_cast<size_t>(p)];
        for (const int offset : around) {
            const size_t q = static_cast<size_t>(p + offset);
            if (value[q] < v && value[q] != limit[q]) {
                value[q] = std::min(v, limit[q]);
                queue.push_back(static_cast<int>(q));
            }
        }
    }
    for (int y = 0; y < rows; ++y)
        std::copy_n(&value[static_cast<size_t>(y + 1) * stride + 1], cols,
                    marker8U.ptr<unsigned char>(y));
}

// Opening by reconstruction, then closing by reconstruction, with a square of
// the given width: removes bright and dark specks narrower than the square and
// keeps the outlines of what is wider.
cv::Mat SmoothByReconstruction(const cv::Mat& map8U, int width) {
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(width, width));
    cv::Mat opened;
    cv::erode(map8U, opened, square);
    ReconstructByDilation(opened, map8U);
    cv::Mat closedMarker;
    cv::dilate(opened, closedMarker, square);
    cv::Mat invertedMarker = 255 - closedMarker;
    ReconstructByDilation(invertedMarker, 255 - opened);
    return 255 - invertedMarker;
}

}  // namespace

cv::Mat LabImage(const cv::Mat& imageBgr) {
    static const std::vector<float> linear = [] {
        std::vector<float> table(256);
        for (int v = 0; v < 256; ++v) table[static_cast<size_t>(v)] = LinearSample(v);
        return table;
    }();
    // A photograph repeats its colours many times over: each conversion is
    // kept in a small table by colour, and a colour found there is taken from
    // it rather than converted again.
    struct Converted {
        uint32_t colour;  // blue, green and red in the low three bytes; none yet when not
        cv::Vec3f lab;
    };
    constexpr int kTableBits = 14;
    std::vector<Converted> table(size_t{1} << kTableBits, Converted{0xFFFFFFFFu, {}});
    cv::Mat lab(imageBgr.size(), CV_32FC3);
    for (int y = 0; y < imageBgr.rows; ++y) {
        const cv::Vec3b* in = imageBgr.ptr<cv::Vec3b>(y);
        cv::Vec3f* out = lab.ptr<cv::Vec3f>(y);
        for (int x = 0; x < imageBgr.cols; ++x) {
            const uint32_t colour = in[x][0] | in[x][1] << 8 | in[x][2] << 16;
            Converted& entry = table[(colour * 2654435761u) >> (32 - kTableBits)];
            if (entry.colour != colour) {
                const float b = linear[in[x][0]], g = linear[in[x][1]], r = linear[in[x][2]];
                const float fx =
                    LabCurve((0.412453f * r + 0.357580f * g + 0.180423f * b) / 0.950456f);
                const float fy = LabCurve(0.212671f * r + 0.715160f * g + 0.072169f * b);
                const float fz =
                    LabCurve((0.019334f * r + 0.119193f * g + 0.950227f * b) / 1.088754f);
                entry.colour = colour;
                entry.lab = cv::Vec3f(116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz));
            }
            out[x] = entry.lab;
        }
    }
    return lab;
}

cv::Mat BarrierSaliency(const cv::Mat& lab, const cv::Mat& backgroundFrame8U, double* barrierPeak) {
    const int rows = lab.rows, cols = lab.cols;

    const cv::Mat barrier = MinimumBarrierDistance(lab, backgroundFrame8U);
    const cv::Mat contrast = BorderContrast(lab, backgroundFrame8U);

    // Both cues scaled to [0, 1] by their peaks and averaged.
    double barrierHigh = 0, contrastHigh = 0;
    cv::minMaxLoc(barrier, nullptr, &barrierHigh);
    cv::minMaxLoc(contrast, nullptr, &contrastHigh);
    cv::Mat combined = cv::Mat::zeros(rows, cols, CV_32F);
    if (barrierHigh > 0) combined += barrier * (0.5 / barrierHigh);
    if (contrastHigh > 0) combined += contrast * (0.5 / contrastHigh);

    cv::Mat map8U;
    combined.convertTo(map8U, CV_8U, 255.0);
    const double mean = cv::mean(map8U)[0] / 255.0;
    const int width = std::max(1, static_cast<int>(kSmoothingScale * std::sqrt(mean)));
    map8U = SmoothByReconstruction(map8U, width);
    cv::Mat map32F;
    map8U.convertTo(map32F, CV_32F, 1.0 / 255.0);
    if (barrierPeak != nullptr) *barrierPeak = barrierHigh;
    return map32F;
}

cv::Mat ComputeSaliency(const cv::Mat& imageBgr, cv::Mat* lab32F3C) {
    if (imageBgr.rows < 3 || imageBgr.cols < 3) return cv::Mat::zeros(imageBgr.size(), CV_8U);
    const cv::Mat lab = LabImage(imageBgr);
    if (lab32F3C != nullptr) *lab32F3C = lab;
    const FrameSides sides = BackgroundFrame(lab);
    double barrierPeak = 0;
    const cv::Mat cue = BarrierSaliency(lab, sides.background, &barrierPeak);
    int regionCount = 0;
    const cv::Mat labels = PartitionImage(imageBgr, &regionCount);
    cv::Mat map32F = BoundaryConnectivitySaliency(lab, labels, regionCount, cue, sides.background);
    // Where more of the frame is found to be the object, the map is made again
    // against the rest (the barrier peak of the first, which measures against
    // more of the frame, still decides the dimming).
    cv::Mat joinedFrame = JoinedSidesLeftOut(lab, labels, regionCount, map32F, sides);
    if (joinedFrame.empty())
        joinedFrame = InFocusSidesLeftOut(imageBgr, lab, map32F, sides.background);
    const double dimming = std::clamp(
        (barrierPeak - kBarrierNothing) / (kBarrierSomething - kBarrierNothing), 0.0, 1.0);
    if (joinedFrame.empty())
        joinedFrame = BodyLeftOut(lab, labels, regionCount, map32F, dimming, sides);
    cv::Mat usedCue = cue, usedFrame = sides.background;
    if (!joinedFrame.empty()) {
        usedCue = BarrierSaliency(lab, joinedFrame, nullptr);
        usedFrame = joinedFrame;
        map32F = BoundaryConnectivitySaliency(lab, labels, regionCount, usedCue, usedFrame);
    }
    // A sky that darkens smoothly towards the frame reaches it only over a long
    // chain of small steps, which adds up past the geodesic search: it takes no
    // background weight, and the smoothing lifts it with the object it
    // surrounds. With the small steps free it joins the frame; where that
    // takes most of the map away, what stood on the gradient goes with it. (The
    // second map costs about as much as the first; it is made only where much
    // of the first reaches the frame by small steps, which elsewhere change
    // little.)
    if (FrameJoinedShare(lab, labels, regionCount, map32F, usedFrame, kGradientTolerance,
                         kGradientReach) >= kGradientJoined) {
        const cv::Mat gradientFree = BoundaryConnectivitySaliency(lab, labels, regionCount, usedCue,
                                                                  usedFrame, kGradientTolerance);
        if (cv::mean(gradientFree)[0] < kGradientKept * cv::mean(map32F)[0])
            map32F = map32F.mul(gradientFree);
    }
    // A picture whose barrier stays low holds nothing that stands out: its map
    // is dimmed, so that the seed below finds nothing in it.
    map32F *= dimming;
    cv::Mat map8U;
    map32F.convertTo(map8U, CV_8U, 255.0);
    return map8U;
}

namespace {

// The largest 4-connected region of a mask (the one the refinement keeps), or
// all 0; of regions as large, the one that begins first in reading order.
// Each region is flooded from its first pixel in reading order, on a copy
// framed by background so that no neighbour needs a bounds check.
cv::Mat LargestRegion(const cv::Mat& mask8U) {
    const int rows = mask8U.rows, cols = mask8U.cols;
    const int stride = cols + 2;
    // 1 for a pixel of the mask not flooded yet.
    std::vector<unsigned char> open(static_cast<size_t>(rows + 2) * stride, 0);
    for (int y = 0; y < rows; ++y) {
        const unsigned char* in = mask8U.ptr<unsigned char>(y);
        unsigned char* o = &open[static_cast<size_t>(y + 1) * stride + 1];
        for (int x = 0; x < cols; ++x) o[x] = in[x] != 0 ? 1 : 0;
    }
    const int around[4] = {-stride, -1, 1, stride};
    std::vector<int> region, largest;
    for (int p = stride; p < (rows + 1) * stride; ++p) {
        if (open[static_cast<size_t>(p)] == 0) continue;
        region.clear();
        open[static_cast<size_t>(p)] = 0;
        region.push_back(p);
        for (size_t next = 0; next < region.size(); ++next)
            for (const int offset : around) {
                const int q = region[next] + offset;
                if (open[static_cast<size_t>(q)] != 0) {
                    open[static_cast<size_t>(q)] = 0;
                    region.push_back(q);
                }
            }
        if (region.size() > largest.size()) std::swap(region, largest);
    }
    // Every pixel is flooded by now: the largest region is marked in the
    // framed copy and read out row by row.
    for (const int p : largest) open[static_cast<size_t>(p)] = 255;
    cv::Mat out(mask8U.size(), CV_8U);
    for (int y = 0; y < rows; ++y)
        std::copy_n(&open[static_cast<size_t>(y + 1) * stride + 1], cols,
                    out.ptr<unsigned char>(y));
    return out;
}

// The mask with every hole (background not 8-connected to the frame) filled.
cv::Mat FillHoles(const cv::Mat& mask8U) {
    cv::Mat padded;
    cv::copyMakeBorder(mask8U, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::floodFill(padded, cv::Point(0, 0), cv::Scalar(128), nullptr, cv::Scalar(0), cv::Scalar(0),
                  8);
    return padded(cv::Rect(1, 1, mask8U.cols, mask8U.rows)) != 128;
}

// The map's level above which a candidate is cut: a share of Otsu's threshold,
// and at least the floor.
double CandidateLevel(double otsu, double shareOfOtsu) {
    return std::max(shareOfOtsu * otsu, kSeedFloor);
}

// The map's object region, the candidate of the colour cut: the map above its
// level, specks opened away, gaps closed, its largest 4-connected region.
cv::Mat CandidateRegion(const cv::Mat& saliency8U, double level) {
    cv::Mat mask;
    cv::threshold(saliency8U, mask, level, 255, cv::THRESH_BINARY);
    if (cv::countNonZero(mask) == 0) return mask;
    const int side = std::min(mask.rows, mask.cols);
    const int joinWidth = OddAtLeast3(kJoinShare * side);
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, Disc(5));
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, Disc(joinWidth));
    return LargestRegion(mask);
}

// The seed cut from a candidate: a colour cut (stages/colour_cut.h) on the
// picture reduced to a shorter side of kCutSide, its largest region with holes
// filled, scaled back up, its largest 4-connected region. The band around the
// candidate starts as the object where the map reaches the leaning level
// (none above 255).
cv::Mat SeedFromCandidate(const cv::Mat& imageBgr, const cv::Mat& candidate,
                          const cv::Mat& saliency8U, double leaning) {
    const int side = std::min(imageBgr.rows, imageBgr.cols);
    const double scale = std::min(1.0, kCutSide / side);
    cv::Mat smallImage, smallCandidate;
    const cv::Size smallSize(std::max(1, static_cast<int>(std::lround(imageBgr.cols * scale))),
                             std::max(1, static_cast<int>(std::lround(imageBgr.rows * scale))));
    cv::resize(imageBgr, smallImage, smallSize, 0, 0, cv::INTER_AREA);
    cv::resize(candidate, smallCandidate, smallSize, 0, 0, cv::INTER_AREA);
    smallCandidate = smallCandidate >= 128;
    const int smallSide = std::min(smallSize.width, smallSize.height);

    // Trimap: the candidate starts as the object; its core, shrunk by
    // kCoreShare of the shorter side, is fixed to it; what lies farther than
    // kNearShare from the candidate is fixed to the background; the rest is
    // undecided and starts as background, but where the map there still
    // reaches the leaning level. The first candidate's level is one cut
    // through a map that moves by a few per cent between copies of a picture
    // (mirrored, saved again), and the colour cut settles near where it
    // starts: started on the side the map leans to, the band is decided by
    // its colours rather than by which side of the level it fell. A stricter
    // candidate is cut to trim what the first took in, and its band starts as
    // background.
    cv::Mat trimap(smallSize, CV_8U, cv::Scalar(kTrimapBackground));
    cv::Mat near, core;
    cv::dilate(smallCandidate, near, Disc(OddAtLeast3(kNearShare * smallSide)));
    trimap.setTo(kTrimapMaybeBackground, near);
    if (leaning <= 255.0) {
        cv::Mat smallMap;
        cv::resize(saliency8U, smallMap, smallSize, 0, 0, cv::INTER_AREA);
        trimap.setTo(kTrimapMaybeObject, near & (smallMap >= leaning));
    }
    trimap.setTo(kTrimapMaybeObject, smallCandidate);
    cv::erode(smallCandidate, core, Disc(OddAtLeast3(kCoreShare * smallSide)));
    trimap.setTo(kTrimapObject, core);

    cv::Mat cut = ColourCut(smallImage, trimap, kCutPasses);
    cut = FillHoles(LargestRegion(cut));
    cv::Mat seed;
    cv::resize(cut, seed, imageBgr.size(), 0, 0, cv::INTER_LINEAR);
    seed = seed >= 128;
    return LargestRegion(seed);
}

// The share of the picture from which the refinement will learn its
// background when given this seed: the pixels of its box that lie outside the
// grown seed (refine/mask_operations.h). A seed that leaves almost none is
// kept by the refinement nearly as it is, whatever it holds. 1 for a seed too
// small to be refined.
double RefinementRoom(const cv::Mat& seed8U) {
    cv::Mat grown = seed8U.clone();
    int left, top, right, bottom;
    if (!PrepareMask(grown, left, top, right, bottom)) return 1.0;
    const cv::Rect box(left, top, right - left + 1, bottom - top + 1);
    const double outside = static_cast<double>(box.area()) - cv::countNonZero(grown(box));
    return outside / static_cast<double>(seed8U.total());
}

// The share of the frame's pixels that a mask holds.
double FrameContact(const cv::Mat& mask8U) {
    const int rows = mask8U.rows, cols = mask8U.cols;
    if (rows < 3 || cols < 3) return 1.0;
    const int held = cv::countNonZero(mask8U.row(0)) + cv::countNonZero(mask8U.row(rows - 1)) +
                     cv::countNonZero(mask8U(cv::Range(1, rows - 1), cv::Range(0, 1))) +
                     cv::countNonZero(mask8U(cv::Range(1, rows - 1), cv::Range(cols - 1, cols)));
    return held / (2.0 * (rows + cols) - 4.0);
}

// Whether a stricter seed is the first trimmed of a dim rim of background
// that the map lit out to the frame (blurred background between leaves, lit
// where it borders the object): it keeps nearly all of the first's area
// (kTrimmedShare) but lets go of much of the frame that the first ran along
// (kFreedFrame). The first seed holds every colour of that background, so the
// refinement, which learns the background only outside the grown seed, finds
// none of it there and keeps the whole rim; the stricter seed leaves it some.
bool RimTrimmed(const cv::Mat& first8U, double firstArea, const cv::Mat& stricter8U,
                double stricterArea) {
    return stricterArea >= kTrimmedShare * firstArea &&
           FrameContact(stricter8U) <= kFreedFrame * FrameContact(first8U);
}

// Whether a stricter seed is the object whole inside the picture, the first
// having run on from it out to the frame into something else that the map
// lit beside it (a second flower below the first, partly in the picture): it
// keeps the first's body (kKeptShare) and, grown as the refinement grows it,
// still stays clear of the frame. An object clear of the frame by more than
// the growth is not what reaches the frame, and the first seed, which holds
// that other thing's colours, would leave the refinement none of them to
// learn as background; the stricter seed leaves it a band of background all
// round the object.
bool ClearOfTheFrame(double firstArea, const cv::Mat& stricter8U, double stricterArea) {
    if (stricterArea < kKeptShare * firstArea) return false;
    cv::Mat grown;
    cv::dilate(stricter8U, grown,
               cv::getStructuringElement(
                   cv::MORPH_RECT, cv::Size(2 * kRefinementGrowth + 1, 2 * kRefinementGrowth + 1)));
    return FrameContact(grown) == 0.0;
}

// The seed held off a side of the frame that it comes near without touching.
// There the object ends short of the frame by less than the refinement's
// growth, so the grown seed covers what lies between; where the growth
// reaches the frame on the other sides too, the refinement has background to
// learn from along one side at most and keeps that strip as the object. Held
// off by its gap and the growth, the seed leaves the refinement the strip as
// background and the growth to find the object's edge again. A seed that
// touches the side, or whose map stays bright up to it, is the object going
// on beyond the frame, and is left as it is; so is a seed whose growth
// leaves the refinement background along two sides or more.
cv::Mat HoldOffNearedSide(const cv::Mat& seed8U, const cv::Mat& saliency8U) {
    if (cv::countNonZero(seed8U) == 0) return seed8U;
    const int rows = seed8U.rows, cols = seed8U.cols;
    cv::Mat grown;
    cv::dilate(seed8U, grown,
               cv::getStructuringElement(
                   cv::MORPH_RECT, cv::Size(2 * kRefinementGrowth + 1, 2 * kRefinementGrowth + 1)));
    const double seedMap = cv::mean(saliency8U, seed8U)[0];
    cv::Mat held = seed8U.clone();
    int nearedSides = 0;
    bool anyHeld = false;
    for (int side = 0; side < 4; ++side) {
        const FrameSide frameSide(side, rows, cols);
        const int depth = side < 2 ? rows : cols;
        int touched = 0;
        double reachedMap = 0;
        std::vector<int> gaps;
        for (int t = 0; t < frameSide.length; ++t) {
            const cv::Point p = frameSide.At(t, 0);
            if (grown.at<unsigned char>(p) == 0) continue;
            reachedMap += saliency8U.at<unsigned char>(p);
            touched += seed8U.at<unsigned char>(p) != 0 ? 1 : 0;
            int gap = 0;
            while (gap < depth && seed8U.at<unsigned char>(frameSide.At(t, gap)) == 0) ++gap;
            gaps.push_back(gap);
        }
        const int reached = static_cast<int>(gaps.size());
        if (reached < kNearedShare * frameSide.length) continue;
        ++nearedSides;
        if (touched > kTouchedShare * frameSide.length ||
            reachedMap > kDimFrame * seedMap * reached)
            continue;
        std::nth_element(gaps.begin(), gaps.begin() + reached / 2, gaps.end());
        // Held off by its gap to the frame and the growth, so that the grown
        // seed stops where the seed stopped: the band given to the refinement
        // is what the colour cut found to lie between the object and the
        // frame, and no more, for a band of the object there would take its
        // colours away from it.
        const int hold =
            std::min(depth, gaps[static_cast<size_t>(reached / 2)] + kRefinementGrowth);
        for (int t = 0; t < frameSide.length; ++t)
            for (int d = 0; d < hold; ++d) held.at<unsigned char>(frameSide.At(t, d)) = 0;
        anyHeld = true;
    }
    if (!anyHeld || nearedSides < kNearedSides) return seed8U;
    return LargestRegion(held);
}

// Whether the seed is the middle of an object that fills the whole frame, as
// a face does in its fur: the frame is one surround, detailed on every side
// about as finely as the seed's core (in focus, the object's own grain),
// whose colours do not recur in the middle of the picture (every side scores
// as plain by BackgroundFrame's colour counts). A background behind an object
// is plainer or out of focus on some side, or is seen again between the
// object's parts in the middle; against a smooth object a detailed frame is a
// busy background. A picture that holds no object has no seed to test: its
// map is dimmed.
bool FillsTheFrame(const cv::Mat& imageBgr, const cv::Mat& seed8U) {
    const int rows = imageBgr.rows, cols = imageBgr.cols;
    const int shorter = std::min(rows, cols);
    const int depth = std::max(1, static_cast<int>(kFrameStrip * shorter));
    if (4 * depth >= shorter) return false;
    cv::Mat core;
    cv::erode(seed8U, core, Disc(OddAtLeast3(kDetailCoreShare * shorter)));
    if (cv::countNonZero(core) == 0) return false;
    cv::Mat grey, detail;
    cv::cvtColor(imageBgr, grey, cv::COLOR_BGR2GRAY);
    cv::Laplacian(grey, detail, CV_32F, 1);
    detail = cv::abs(detail);
    const double coreDetail = cv::mean(detail, core)[0];
    if (coreDetail < kDetailedCore) return false;
    // The strips stop a pixel short of the frame, where the filter mirrors.
    const cv::Rect strips[4] = {
        cv::Rect(1, 1, cols - 2, depth), cv::Rect(1, rows - 1 - depth, cols - 2, depth),
        cv::Rect(1, 1, depth, rows - 2), cv::Rect(cols - 1 - depth, 1, depth, rows - 2)};
    for (const cv::Rect& strip : strips)
        if (cv::mean(detail(strip))[0] < kFrameDetail * coreDetail) return false;
    const FrameSides sides = BackgroundFrame(LabImage(imageBgr));
    for (const double score : sides.sideScore)
        if (score > kBackgroundSide) return false;
    return true;
}

// The mask's pixels more than radius away from its outside (an erosion by a
// disc), and what a disc of that radius covers when rolled inside it (an
// opening), by distance transforms, which cost the same at any radius.
cv::Mat ErodedByDisc(const cv::Mat& mask8U, double radius) {
    cv::Mat distance;
    cv::distanceTransform(mask8U, distance, cv::DIST_L2, cv::DIST_MASK_5);
    return distance > radius;
}
// inside32F is the mask's own distance transform where the caller has it made.
cv::Mat OpenedByDisc(const cv::Mat& mask8U, double radius, const cv::Mat& inside32F = cv::Mat()) {
    const cv::Mat eroded = inside32F.empty() ? ErodedByDisc(mask8U, radius) : inside32F > radius;
    cv::Mat distance;
    cv::distanceTransform(255 - eroded, distance, cv::DIST_L2, cv::DIST_MASK_5);
    return (distance <= radius) & mask8U;
}

bool TouchesFrame(const cv::Mat& mask8U) { return FrameContact(mask8U) > 0.0; }

double LabDistance(const cv::Scalar& a, const cv::Scalar& b) {
    const double l = a[0] - b[0], u = a[1] - b[1], v = a[2] - b[2];
    return std::sqrt(l * l + u * u + v * v);
}

// The seed let go of a support it runs along to the frame: the branch an
// animal sits on, a perch. The refinement keeps what the seed holds in
// colours it does not see in its room (the box outside the grown seed); the
// same is taken here from colour counts. Where that part has a limb out to
// the frame narrower than its body (what an opening by a disc of
// kSupportOpening of the body's largest inscribed radius takes away), large
// (kSupportLimb of the part) and unlike the body in colour (kSupportApart),
// the support runs on out of the picture and the refinement, with none of it
// in its room, keeps it with the object. The seed is then the part without
// the limb, shrunk step by step until the piece holding its deepest point
// (the body's middle) comes away from the frame, so that the supports it sits
// on fall away from it (kSupportShrinkLeast parts it from a stub under it):
// the refinement grows it back to the object's edges and learns the support
// from its room. A part still held to the frame after a shrink of
// kSupportShrink of the shorter side is left as it was.
cv::Mat LetGoOfSupport(const cv::Mat& imageBgr, const cv::Mat& labGiven, const cv::Mat& seed8U) {
    if (FrameContact(seed8U) < kFrameRun) return seed8U;
    const cv::Mat lab = labGiven.empty() ? LabImage(imageBgr) : labGiven;
    cv::Mat grown = seed8U.clone();
    int left, top, right, bottom;
    if (!PrepareMask(grown, left, top, right, bottom)) return seed8U;
    const cv::Rect box(left, top, right - left + 1, bottom - top + 1);
    cv::Mat room = cv::Mat::zeros(seed8U.size(), CV_8U);
    room(box).setTo(255);
    room &= ~grown;
    std::vector<double> inSeed(kColourBins, 0.0), inRoom(kColourBins, 0.0);
    double seedCount = 0, roomCount = 0;
    cv::Mat bins(seed8U.size(), CV_16U);
    for (int y = 0; y < seed8U.rows; ++y) {
        const cv::Vec3f* colour = lab.ptr<cv::Vec3f>(y);
        const unsigned char* seedRow = seed8U.ptr<unsigned char>(y);
        const unsigned char* roomRow = room.ptr<unsigned char>(y);
        unsigned short* binRow = bins.ptr<unsigned short>(y);
        for (int x = 0; x < seed8U.cols; ++x) {
            const int bin = ColourBin(colour[x]);
            binRow[x] = static_cast<unsigned short>(bin);
            if (seedRow[x] != 0) {
                inSeed[static_cast<size_t>(bin)] += 1;
                seedCount += 1;
            } else if (roomRow[x] != 0) {
                inRoom[static_cast<size_t>(bin)] += 1;
                roomCount += 1;
            }
        }
    }
    if (roomCount == 0 || seedCount == 0) return seed8U;
    cv::Mat kept = cv::Mat::zeros(seed8U.size(), CV_8U);
    for (int y = 0; y < seed8U.rows; ++y) {
        const unsigned char* seedRow = seed8U.ptr<unsigned char>(y);
        const unsigned short* binRow = bins.ptr<unsigned short>(y);
        unsigned char* keptRow = kept.ptr<unsigned char>(y);
        for (int x = 0; x < seed8U.cols; ++x) {
            if (seedRow[x] == 0) continue;
            const double s = inSeed[binRow[x]] / seedCount, r = inRoom[binRow[x]] / roomCount;
            if (s >= kSupportKept * (s + r)) keptRow[x] = 255;
        }
    }
    cv::morphologyEx(kept, kept, cv::MORPH_OPEN, Disc(5));
    cv::morphologyEx(kept, kept, cv::MORPH_CLOSE, Disc(9));
    kept = FillHoles(LargestRegion(kept));
    const double keptArea = cv::countNonZero(kept);
    if (keptArea == 0) return seed8U;
    cv::Mat inside;
    cv::distanceTransform(kept, inside, cv::DIST_L2, cv::DIST_MASK_5);
    double bodyRadius = 0;
    cv::minMaxLoc(inside, nullptr, &bodyRadius);
    const cv::Mat body = OpenedByDisc(kept, kSupportOpening * bodyRadius, inside);
    const cv::Scalar bodyColour = cv::mean(lab, body);
    cv::Mat labels, stats, centroids;
    const int count =
        cv::connectedComponentsWithStats(kept & ~body, labels, stats, centroids, 8, CV_32S);
    cv::Mat freed = kept.clone();
    bool support = false;
    for (int label = 1; label < count; ++label) {
        if (stats.at<int>(label, cv::CC_STAT_AREA) < kSupportLimb * keptArea) continue;
        const cv::Mat limb = labels == label;
        if (!TouchesFrame(limb) || LabDistance(cv::mean(lab, limb), bodyColour) < kSupportApart)
            continue;
        freed.setTo(0, limb);
        support = true;
    }
    if (!support) return seed8U;
    // The object's part is the one holding the kept part's deepest point; it
    // is shrunk step by step until it comes away from the frame.
    cv::Point deepest;
    cv::minMaxLoc(inside, nullptr, nullptr, nullptr, &deepest);
    const int shorter = std::min(seed8U.rows, seed8U.cols);
    const int least = static_cast<int>(std::lround(kSupportShrinkLeast * shorter));
    const int most = static_cast<int>(std::lround(kSupportShrink * shorter));
    cv::Mat piece = LargestRegion(freed), labels2;
    const cv::Mat step = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    for (int shrink = 0; shrink <= most; ++shrink) {
        if (shrink > 0) cv::erode(piece, piece, step);
        cv::connectedComponents(piece, labels2, 8, CV_32S);
        const int label = labels2.at<int>(deepest);
        if (label == 0) break;
        piece = labels2 == label;
        if (shrink >= least && !TouchesFrame(piece)) return piece;
    }
    return seed8U;
}

// The seed held to the extent of the map's core where that core lies well
// inside the picture. The core is the candidate of the strictest hypothesis;
// where it stays clear of every side by more than the refinement's growth,
// the object ends short of the frame all round, and a seed that still runs
// out to a side got there through background that the map lit on the way
// (bushes below a building, water beside it). Grown from such a seed the
// refinement's box covers that side to the frame with no room beside it, so
// it learns none of that background and keeps it. Cut back on each side it
// touches to the core's extent, the seed grown by the refinement stops short
// of the frame: the strip beyond is room, and the growth finds the object's
// edge again. A seed that is the whole frame is the object filling it and is
// left as it is.
cv::Mat HeldToTheCore(const cv::Mat& seed8U, const cv::Mat& saliency8U) {
    const int rows = seed8U.rows, cols = seed8U.cols;
    const int area = cv::countNonZero(seed8U);
    if (area == 0 || area == rows * cols) return seed8U;
    cv::Mat scratch;
    const double otsu =
        cv::threshold(saliency8U, scratch, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const cv::Mat core =
        CandidateRegion(saliency8U, CandidateLevel(otsu, std::end(kSeedSharesOfOtsu)[-1]));
    if (cv::countNonZero(core) == 0) return seed8U;
    const cv::Rect extent = cv::boundingRect(core);
    // The core's gaps to the top, bottom, left and right of the frame.
    const int gap[4] = {extent.y, rows - extent.br().y, extent.x, cols - extent.br().x};
    if (*std::min_element(gap, gap + 4) < kRefinementGrowth) return seed8U;
    const cv::Rect band[4] = {
        cv::Rect(0, 0, cols, gap[0]), cv::Rect(0, rows - gap[1], cols, gap[1]),
        cv::Rect(0, 0, gap[2], rows), cv::Rect(cols - gap[3], 0, gap[3], rows)};
    const cv::Mat edge[4] = {seed8U.row(0), seed8U.row(rows - 1), seed8U.col(0),
                             seed8U.col(cols - 1)};
    cv::Mat held = seed8U.clone();
    bool cut = false;
    for (int side = 0; side < 4; ++side) {
        if (cv::countNonZero(edge[side]) == 0) continue;
        held(band[side]).setTo(0);
        cut = true;
    }
    return cut ? LargestRegion(held) : seed8U;
}

// The seed without the pieces of it at the frame that are out of focus. The
// map lights blurred background beside an object as brightly as the object
// where its colours stand apart from the frame's (green and purple between
// two leaves behind a wing), and a seed that takes such a piece out to the
// frame leaves the refinement none of that background to learn from. Its
// detail tells it apart: the object in focus holds fine detail for its
// coarse detail (the ratio of the focus measures above), a blurred piece
// little. A pixel of the seed is out of focus where, over a window of
// kFocusWindow of the shorter side, its fine to coarse ratio is below
// kSharpRatio of the seed's core and its coarse detail still at least
// kBlurredCoarse grey levels (a flat stretch is neither); the pieces of those
// that reach the frame are dropped and the seed's largest region kept.
cv::Mat OutOfFocusLeftOut(const cv::Mat& imageBgr, const cv::Mat& seed8U) {
    const int rows = seed8U.rows, cols = seed8U.cols, shorter = std::min(rows, cols);
    const int area = cv::countNonZero(seed8U);
    if (area == 0 || area == rows * cols || !TouchesFrame(seed8U)) return seed8U;
    cv::Mat core;
    cv::erode(seed8U, core, Disc(OddAtLeast3(kDetailCoreShare * shorter)));
    if (cv::countNonZero(core) == 0) return seed8U;
    cv::Mat fine, coarse;
    FocusMeasures(imageBgr, fine, coarse);
    const double coreFine = cv::mean(fine, core)[0], coreCoarse = cv::mean(coarse, core)[0];
    if (coreFine <= 0 || coreCoarse <= 0) return seed8U;
    const int window = OddAtLeast3(kFocusWindow * shorter);
    cv::Mat localFine, localCoarse;
    cv::blur(fine, localFine, cv::Size(window, window));
    cv::blur(coarse, localCoarse, cv::Size(window, window));
    // fine / coarse < share * coreFine / coreCoarse, without the division.
    const cv::Mat outOfFocus = (localFine * coreCoarse < localCoarse * (kSharpRatio * coreFine)) &
                               (localCoarse >= kBlurredCoarse) & seed8U;
    cv::Mat opened;
    cv::morphologyEx(outOfFocus, opened, cv::MORPH_OPEN, Disc(5));
    cv::Mat labels;
    const int count = cv::connectedComponents(opened, labels, 8, CV_32S);
    cv::Mat drop = cv::Mat::zeros(seed8U.size(), CV_8U);
    for (int label = 1; label < count; ++label) {
        const cv::Mat piece = labels == label;
        if (TouchesFrame(piece)) drop |= piece;
    }
    if (cv::countNonZero(drop) == 0) return seed8U;
    cv::Mat kept = seed8U & ~drop;
    cv::morphologyEx(kept, kept, cv::MORPH_OPEN, Disc(5));
    const cv::Mat largest = LargestRegion(kept);
    // A background piece comes away from the object, which is left whole; a
    // band that parts the seed is an edge of the object's own (a sharp edge
    // between plain stretches holds little fine detail beside it).
    if (cv::countNonZero(largest) < kKeptShare * cv::countNonZero(kept)) return seed8U;
    return largest;
}

cv::Mat HypothesisSeed(const cv::Mat& imageBgr, const cv::Mat& saliency8U);

}  // namespace

cv::Mat SalientRegionMask(const cv::Mat& imageBgr, const cv::Mat& saliency8U,
                          const cv::Mat& lab32F3C) {
    return OutOfFocusLeftOut(
        imageBgr,
        HeldToTheCore(LetGoOfSupport(imageBgr, lab32F3C, HypothesisSeed(imageBgr, saliency8U)),
                      saliency8U));
}

namespace {

cv::Mat HypothesisSeed(const cv::Mat& imageBgr, const cv::Mat& saliency8U) {
    cv::Mat scratch;
    const double otsu =
        cv::threshold(saliency8U, scratch, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // The hypotheses from the most generous up: the first whose seed leaves the
    // refinement room enough is taken, else the first of all. Where none
    // leaves room, the object fills the frame: a stricter seed only trims it
    // and leaves the refinement as little to learn from. A stricter seed that
    // keeps less than kKeptShare of the first is the object cut apart, not
    // trimmed of background, and ends the search. A first seed that leaves
    // room but runs along the frame is held against the next stricter seed,
    // which is taken where it is the first trimmed of a rim of background
    // (RimTrimmed) or the object whole inside the picture (ClearOfTheFrame).
    cv::Mat first, previousCandidate;
    double firstArea = 0.0, firstCandidateContact = 0.0;
    bool rimCheck = false;
    for (const double share : kSeedSharesOfOtsu) {
        const double level = CandidateLevel(otsu, share);
        const cv::Mat candidate = CandidateRegion(saliency8U, level);
        if (cv::countNonZero(candidate) == 0) break;
        // A stricter threshold that leaves the candidate as it was gives the same seed.
        if (!previousCandidate.empty() && cv::countNonZero(candidate != previousCandidate) == 0)
            continue;
        // A stricter candidate that keeps to the frame as the first did will
        // not free its seed of a rim, and is not cut.
        if (rimCheck && FrameContact(candidate) > kFreedFrame * firstCandidateContact)
            return HoldOffNearedSide(first, saliency8U);
        if (first.empty()) firstCandidateContact = FrameContact(candidate);
        previousCandidate = candidate;
        cv::Mat seed = SeedFromCandidate(imageBgr, candidate, saliency8U,
                                         first.empty() ? kLeaningShare * level : 256.0);
        const double area = cv::countNonZero(seed);
        const bool isFirst = first.empty();
        if (isFirst) {
            // An object that fills the frame is all of it: the whole frame is
            // its seed, and the refinement learns the background from the
            // frame's edge.
            if (FillsTheFrame(imageBgr, seed))
                return cv::Mat(saliency8U.size(), CV_8U, cv::Scalar(255));
            first = seed;
            firstArea = area;
        } else if (rimCheck) {
            const bool trimmed =
                RimTrimmed(first, firstArea, seed, area) || ClearOfTheFrame(firstArea, seed, area);
            return HoldOffNearedSide(trimmed ? seed : first, saliency8U);
        } else if (area < kKeptShare * firstArea) {
            break;
        }
        if (RefinementRoom(seed) >= kRefinementRoom) {
            if (!isFirst || FrameContact(seed) < kFrameRun)
                return HoldOffNearedSide(seed, saliency8U);
            rimCheck = true;
        }
    }
    return first.empty() ? cv::Mat::zeros(saliency8U.size(), CV_8U)
                         : HoldOffNearedSide(first, saliency8U);
}

}  // namespace

}  // namespace stages
