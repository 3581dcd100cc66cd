// Matching a template shape to a region mask. All masks are 8-bit, 0 and 255.
//
// Alignment maps the template's moment ellipse (centroid and the covariance of
// its pixel coordinates) onto the region's: an affine transform that gives
// the template the region's position, principal directions and spread along
// each of them. Moments leave the sense of each principal axis open; of the
// two candidates without mirroring, the one that overlaps the region best is
// taken.
//
// Blending interpolates the two shapes through their signed distance maps
// (positive inside, negative outside): the result is where
// keepWeight * d_region + templateWeight * d_template > 0, so weights (1, 0)
// give the region exactly, (0, 1) the aligned template exactly, and weights in
// between a shape in between.
//
// Snapping gives every region of a partition wholly to the mask or to the
// background, by the majority of its pixels.
#pragma once

#include <opencv2/core.hpp>

namespace stages {

// The template warped onto the region mask's frame, aligned to the region;
// empty when either mask holds no region pixel.
cv::Mat AlignTemplate(const cv::Mat& templateMask, const cv::Mat& regionMask);

cv::Mat BlendShapes(const cv::Mat& regionMask, const cv::Mat& alignedTemplate, double keepWeight,
                    double templateWeight);

// labels16U: a partition of the mask's frame (CV_16U, same size).
cv::Mat SnapToPartition(const cv::Mat& mask, const cv::Mat& labels16U);

// Intersection over union of two masks; 1 when both are empty.
double IntersectionOverUnion(const cv::Mat& a, const cv::Mat& b);

}  // namespace stages
