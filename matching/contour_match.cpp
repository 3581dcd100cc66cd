/*
 * Fits a template silhouette onto a region by their second moments, mixes two shapes, and snaps a
 * mask to a labelled partition. AlignTemplate reduces both masks to ellipses, warps the template
 * for two senses of the axes and keeps the warp with the greater overlap. BlendShapes needs masks
 * of one size, which an aligned template has with its region. The functions share no state, and
 * the masks they return hold 0 or 255.
 */
#include "matching/contour_match.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace stages {

namespace {

// Centroid, principal directions (rows of axes, major first) and the standard
// deviation along each of them.
struct MomentEllipse {
    cv::Point2d centre;
    cv::Matx22d axes;
    cv::Vec2d spread;
};

// Treats each nonzero pixel as weight 1; an empty mask gives false and leaves the ellipse
// untouched.
bool FitEllipse(const cv::Mat& mask, MomentEllipse* ellipse) {
    const cv::Moments m = cv::moments(mask, true);
    if (m.m00 <= 0) return false;
    ellipse->centre = cv::Point2d(m.m10 / m.m00, m.m01 / m.m00);
    // A single pixel still has the spread of a unit square.
    const double pixelVariance = 1.0 / 12.0;
    const cv::Matx22d covariance(m.mu20 / m.m00 + pixelVariance, m.mu11 / m.m00, m.mu11 / m.m00,
                                 m.mu02 / m.m00 + pixelVariance);
    cv::Mat values, vectors;
    // Eigenvalues come in descending order with eigenvectors as rows, so row 0 is the major axis.
    cv::eigen(covariance, values, vectors);
    for (int i = 0; i < 2; ++i) {
        // The floor keeps each spread above zero, since AlignTemplate divides by it.
        ellipse->spread[i] = std::sqrt(std::max(values.at<double>(i), pixelVariance));
        ellipse->axes(i, 0) = vectors.at<double>(i, 0);
        ellipse->axes(i, 1) = vectors.at<double>(i, 1);
    }
    return true;
}

// The transform maps template to region coordinates; warpAffine inverts it itself. The threshold
// makes interpolated edges binary again.
cv::Mat WarpTemplate(const cv::Mat& templateMask, const cv::Matx23d& transform, cv::Size size) {
    cv::Mat warped;
    cv::warpAffine(templateMask, warped, transform, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(0));
    cv::compare(warped, 128, warped, cv::CMP_GE);
    return warped;
}

// Positive inside, negative outside. Masks must hold exactly 0 or 255: inverting a 1 gives 254,
// still nonzero.
cv::Mat SignedDistance(const cv::Mat& mask) {
    cv::Mat inside, outside, background;
    cv::bitwise_not(mask, background);
    cv::distanceTransform(mask, inside, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    cv::distanceTransform(background, outside, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    return inside - outside;
}

}  // namespace

cv::Mat AlignTemplate(const cv::Mat& templateMask, const cv::Mat& regionMask) {
    MomentEllipse from, to;
    if (!FitEllipse(templateMask, &from) || !FitEllipse(regionMask, &to)) return cv::Mat();

    const cv::Matx22d scale(to.spread[0] / from.spread[0], 0, 0, to.spread[1] / from.spread[1]);
    // Candidate senses of the axes: the identity and the half turn always, and
    // whichever single flip undoes a reflection between the two eigen bases.
    const double handedness = cv::determinant(from.axes) * cv::determinant(to.axes);
    const cv::Matx22d senses[2] = {
        handedness > 0 ? cv::Matx22d(1, 0, 0, 1) : cv::Matx22d(1, 0, 0, -1),
        handedness > 0 ? cv::Matx22d(-1, 0, 0, -1) : cv::Matx22d(-1, 0, 0, 1)};

    cv::Mat best;
    double bestOverlap = -1;
    for (const cv::Matx22d& sense : senses) {
        // Read right to left: project onto the template's axes, choose the sense, scale, then turn
        // to the region's axes. The shift then sends centroid to centroid.
        const cv::Matx22d linear = to.axes.t() * scale * sense * from.axes;
        const cv::Vec2d shift =
            cv::Vec2d(to.centre.x, to.centre.y) - linear * cv::Vec2d(from.centre.x, from.centre.y);
        const cv::Matx23d transform(linear(0, 0), linear(0, 1), shift[0], linear(1, 0),
                                    linear(1, 1), shift[1]);
        cv::Mat warped = WarpTemplate(templateMask, transform, regionMask.size());
        const double overlap = IntersectionOverUnion(warped, regionMask);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = warped;
        }
    }
    return best;
}

cv::Mat BlendShapes(const cv::Mat& regionMask, const cv::Mat& alignedTemplate, double keepWeight,
                    double templateWeight) {
    // With weights of 0.5, a pixel 3 inside one shape and 1 outside the other gets 1 and stays; a
    // sum of 0 is background.
    const cv::Mat blend =
        keepWeight * SignedDistance(regionMask) + templateWeight * SignedDistance(alignedTemplate);
    cv::Mat result;
    cv::compare(blend, 0, result, cv::CMP_GT);
    return result;
}

// Keeps or drops each label whole, by strict majority: 6 of 10 pixels keep it, 5 do not. The
// tables cover every 16-bit label.
cv::Mat SnapToPartition(const cv::Mat& mask, const cv::Mat& labels16U) {
    std::vector<int> total(65536, 0), inside(65536, 0);
    for (int y = 0; y < mask.rows; ++y) {
        const unsigned short* label = labels16U.ptr<unsigned short>(y);
        const unsigned char* in = mask.ptr<unsigned char>(y);
        for (int x = 0; x < mask.cols; ++x) {
            ++total[label[x]];
            if (in[x]) ++inside[label[x]];
        }
    }
    cv::Mat snapped(mask.size(), CV_8U);
    for (int y = 0; y < mask.rows; ++y) {
        const unsigned short* label = labels16U.ptr<unsigned short>(y);
        unsigned char* out = snapped.ptr<unsigned char>(y);
        for (int x = 0; x < mask.cols; ++x)
            out[x] = 2 * inside[label[x]] > total[label[x]] ? 255 : 0;
    }
    return snapped;
}

double IntersectionOverUnion(const cv::Mat& a, const cv::Mat& b) {
    const int both = cv::countNonZero(a & b);
    const int either = cv::countNonZero(a | b);
    // Two empty masks count as identical, which also avoids dividing by zero.
    return either == 0 ? 1.0 : static_cast<double>(both) / either;
}

}  // namespace stages
