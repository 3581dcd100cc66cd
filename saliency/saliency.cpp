#include "saliency/saliency.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "saliency/boundary_connectivity.h"
#include "segment/partition.h"

namespace stages {

namespace {

// The paper's parameters (saliency/saliency.h holds the table).
constexpr int kWorkingSide = 300;
constexpr int kBarrierPasses = 3;
constexpr double kBorderBand = 0.1;
constexpr double kSmoothingScale = 50.0;
constexpr double kSigmoidSlope = 10.0;
// Ours: the summed barrier peak (Lab units) below which nothing stands out
// and from which the map is kept whole.
constexpr double kBarrierNothing = 30.0;
constexpr double kBarrierSomething = 60.0;
// Ours: a map whose Otsu threshold lies below this (of 255) holds no object.
constexpr double kSeedFloor = 64.0;

// The sRGB value of an 8-bit sample, made linear.
float LinearSample(int value) {
    const double c = value / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

float LabCurve(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; }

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
    for (int y = yFirst; y != yEnd; y += step) {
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

}  // namespace

// The passes run over the image padded by one pixel that no path starts from,
// so that no neighbour needs a bounds check.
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

namespace {

// How far each pixel's colour lies from the colours of the frame: for each
// side, the Mahalanobis distance from the colour distribution of the band
// along it, scaled to [0, 1]; the distances are added less the largest.
cv::Mat BorderContrast(const cv::Mat& lab32F3C) {
    const int rows = lab32F3C.rows, cols = lab32F3C.cols;
    const int band =
        std::clamp(static_cast<int>(kBorderBand * std::max(rows, cols)), 1, std::min(rows, cols));
    const cv::Rect bands[4] = {{0, 0, cols, band},
                               {0, rows - band, cols, band},
                               {0, 0, band, rows},
                               {cols - band, 0, band, rows}};
    cv::Mat sum = cv::Mat::zeros(rows, cols, CV_32F), largest = sum.clone();
    for (const cv::Rect& bandRect : bands) {
        const cv::Mat bandSamples = lab32F3C(bandRect).clone().reshape(1, bandRect.area());
        cv::Mat covariance, mean;
        cv::calcCovarMatrix(bandSamples, covariance, mean,
                            cv::COVAR_NORMAL | cv::COVAR_ROWS | cv::COVAR_SCALE, CV_64F);
        // A band of one flat colour has no spread; a floor of one Lab unit keeps
        // the inverse finite.
        covariance += cv::Mat::eye(3, 3, CV_64F);
        cv::Mat inverse;
        cv::invert(covariance, inverse, cv::DECOMP_CHOLESKY);
        // The squared distance of every pixel: the row sums of (x - m) Q^-1
        // times (x - m).
        cv::Mat centred;
        lab32F3C.reshape(1, rows * cols).convertTo(centred, CV_64F);
        centred -= cv::repeat(mean, rows * cols, 1);
        cv::Mat squared;
        cv::reduce((centred * inverse).mul(centred), squared, 1, cv::REDUCE_SUM);
        cv::Mat distance;
        cv::sqrt(cv::max(squared, 0.0), distance);
        distance = distance.reshape(1, rows);
        distance.convertTo(distance, CV_32F);
        double high = 0;
        cv::minMaxLoc(distance, nullptr, &high);
        if (high > 0) distance /= high;
        sum += distance;
        largest = cv::max(largest, distance);
    }
    return sum - largest;
}

}  // namespace

// Vincent's hybrid algorithm: two raster passes, then a queue for what they
// leave. The work is done on copies framed by a pixel of 0 in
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

namespace {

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

namespace {

// 1 less the distance from the picture's centre, the corners at 1.
cv::Mat CentreBias(cv::Size size) {
    cv::Mat bias(size, CV_32F);
    const double cx = (size.width - 1) / 2.0, cy = (size.height - 1) / 2.0;
    const double corner = std::max(std::hypot(cx, cy), 1.0);
    for (int y = 0; y < size.height; ++y) {
        float* out = bias.ptr<float>(y);
        for (int x = 0; x < size.width; ++x)
            out[x] = static_cast<float>(1.0 - std::hypot(x - cx, y - cy) / corner);
    }
    return bias;
}

// The frame pixels of a picture of the given size (255, the rest 0).
cv::Mat FrameMask(cv::Size size) {
    cv::Mat frame(size, CV_8U, cv::Scalar(255));
    frame(cv::Rect(1, 1, size.width - 2, size.height - 2)).setTo(0);
    return frame;
}

// The MB+ map (CV_32F, 0..1) of a Lab image at the working size, and the peak
// of its summed barrier (Lab units).
cv::Mat MinimumBarrierMap(const cv::Mat& lab32F3C, double& barrierPeak) {
    const cv::Mat frame = FrameMask(lab32F3C.size());
    const cv::Mat barrier = MinimumBarrierDistance(lab32F3C, frame);
    const cv::Mat contrast = BorderContrast(lab32F3C);
    double contrastPeak = 0;
    cv::minMaxLoc(barrier, nullptr, &barrierPeak);
    cv::minMaxLoc(contrast, nullptr, &contrastPeak);
    // Each cue scaled to its peak before they are added, so that neither
    // outweighs the other by its units alone.
    cv::Mat combined = cv::Mat::zeros(lab32F3C.size(), CV_32F);
    if (barrierPeak > 0) combined += barrier * (0.5 / barrierPeak);
    if (contrastPeak > 0) combined += contrast * (0.5 / contrastPeak);

    cv::Mat map8U;
    combined.convertTo(map8U, CV_8U, 255.0);
    const double mean = cv::mean(map8U)[0] / 255.0;
    const int width = std::max(1, static_cast<int>(kSmoothingScale * std::sqrt(mean)));
    map8U = SmoothByReconstruction(map8U, width);

    cv::Mat map32F;
    map8U.convertTo(map32F, CV_32F, 1.0 / 255.0);
    map32F = map32F.mul(CentreBias(map32F.size()));
    map32F.convertTo(map8U, CV_8U, 255.0);
    cv::Mat unused;
    const double a = cv::threshold(map8U, unused, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::Mat sigmoid;
    cv::exp(map32F * -kSigmoidSlope + kSigmoidSlope * a / 255.0, sigmoid);
    return 1.0 / (1.0 + sigmoid);
}

}  // namespace

cv::Mat ComputeSaliency(const cv::Mat& imageBgr, cv::Mat* lab32F3C) {
    if (imageBgr.rows < 3 || imageBgr.cols < 3) return cv::Mat::zeros(imageBgr.size(), CV_8U);
    const double scale =
        std::min(1.0, static_cast<double>(kWorkingSide) / std::max(imageBgr.rows, imageBgr.cols));
    const cv::Size working(std::max(3, cvRound(imageBgr.cols * scale)),
                           std::max(3, cvRound(imageBgr.rows * scale)));
    cv::Mat small = imageBgr;
    if (working != imageBgr.size()) cv::resize(imageBgr, small, working, 0, 0, cv::INTER_AREA);
    const cv::Mat lab = LabImage(small);
    if (lab32F3C != nullptr) *lab32F3C = small.size() == imageBgr.size() ? lab : LabImage(imageBgr);
    double barrierPeak = 0;
    const cv::Mat cue = MinimumBarrierMap(lab, barrierPeak);
    int regionCount = 0;
    const cv::Mat labels = PartitionImage(small, &regionCount);
    cv::Mat map32F =
        BoundaryConnectivitySaliency(lab, labels, regionCount, cue, FrameMask(lab.size()));
    // A picture whose barrier stays low holds nothing that stands out.
    map32F *= std::clamp((barrierPeak - kBarrierNothing) / (kBarrierSomething - kBarrierNothing),
                         0.0, 1.0);
    if (working != imageBgr.size())
        cv::resize(map32F, map32F, imageBgr.size(), 0, 0, cv::INTER_LINEAR);
    cv::Mat map8U;
    map32F.convertTo(map8U, CV_8U, 255.0);
    return map8U;
}

cv::Mat SalientRegionMask(const cv::Mat& imageBgr, const cv::Mat& saliency8U, const cv::Mat&) {
    cv::Mat mask = cv::Mat::zeros(imageBgr.size(), CV_8U);
    if (saliency8U.empty() || saliency8U.size() != imageBgr.size()) return mask;
    cv::Mat above;
    const double otsu =
        cv::threshold(saliency8U, above, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::threshold(saliency8U, above, std::max(otsu, kSeedFloor), 255, cv::THRESH_BINARY);
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(above, labels, stats, centroids, 4, CV_32S);
    int largest = 0;
    for (int label = 1; label < count; ++label)
        if (largest == 0 ||
            stats.at<int>(label, cv::CC_STAT_AREA) > stats.at<int>(largest, cv::CC_STAT_AREA))
            largest = label;
    if (largest == 0) return mask;
    // Holes: background not 8-connected to the frame, flooded from outside.
    cv::Mat padded = cv::Mat::zeros(mask.rows + 2, mask.cols + 2, CV_8U);
    padded(cv::Rect(1, 1, mask.cols, mask.rows)).setTo(255, labels == largest);
    cv::floodFill(padded, cv::Point(0, 0), cv::Scalar(128), nullptr, cv::Scalar(0), cv::Scalar(0),
                  8);
    return padded(cv::Rect(1, 1, mask.cols, mask.rows)) != 128;
}

}  // namespace stages
