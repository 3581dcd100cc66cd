// Salient-object detection for the saliency cut: a saliency map and the region
// mask cut from it, by the minimum barrier salient-object detection of Zhang,
// Sclaroff, Lin, Shen, Price and Mech ("Minimum Barrier Salient Object
// Detection at 80 FPS", ICCV 2015), in its MB+ form, step by step as the paper
// gives it:
//
// 1. The picture is reduced to a longer side of 300 and converted to CIE Lab.
// 2. Minimum barrier distance to the frame: the barrier of a path is the
//    spread (highest minus lowest value) of the picture along it, and every
//    pixel of the frame is a seed. It is approximated by alternating forward
//    and backward raster passes over each Lab channel; the three channels'
//    distances are added. Inside an object every way out to the frame crosses
//    an edge, so the distance is high there.
// 3. Image boundary contrast: for each of the four frame bands (a tenth of the
//    longer side wide) the Mahalanobis distance of every pixel's colour from
//    the band's colour mean and covariance, scaled to [0, 1]; the four are
//    added less the largest, so that an object touching one side still stands
//    out against the other three. The two maps, each scaled to its peak, are
//    added.
// 4. Smoothing: opening by reconstruction, then closing by reconstruction,
//    with a square of width alpha times the square root of the map's mean.
// 5. Centre bias: the map is multiplied by 1 less the distance from the
//    picture's centre, with the corners at distance 1.
// 6. Contrast: a sigmoid 1 / (1 + exp(-b (x - a))) with a at Otsu's threshold
//    of the map.
// The MB+ map is the foreground term of the boundary-connectivity optimisation
// (saliency/boundary_connectivity.h), which settles whole regions of a colour
// partition of the working picture and so follows the object's edges; that
// map, scaled back to the picture, is the saliency map.
//
// Parameters (the paper's value beside ours):
//   | parameter                      | paper | here                       |
//   |--------------------------------|-------|----------------------------|
//   | longer side of the working map | 300   | 300                        |
//   | raster passes                  | 3     | 3                          |
//   | frame band width r             | 30    | 30 (a tenth of 300)        |
//   | smoothing alpha                | 50    | 50                         |
//   | sigmoid slope b                | 10    | 10                         |
//   | sigmoid centre a               | Otsu  | Otsu                       |
//   | barrier and contrast maps      | added | each scaled to its peak,   |
//   |                                |       | then added                 |
//   | dimming below a barrier peak   | none  | 30 to 60 Lab units (ours)  |
// The dimming is ours: the paper scales every map to its peak, which on a
// picture with nothing in it (a flat wall, noise) lights the noise; a map
// whose summed barrier never reaches 60 Lab units is dimmed in proportion,
// and dark below 30 (photographs of objects reach 75 and more).
//
// The mask, the seed of the refinement, is one selection step: the map above
// Otsu's threshold (and above 64 of 255, so that a dimmed map gives none), its
// largest 4-connected region with its holes filled.
#pragma once

#include <opencv2/core.hpp>

namespace stages {

// CIE Lab (D65; L 0..100) of an 8-bit BGR image, CV_32FC3. Computed here
// rather than by the image library, whose conversion first builds tables that
// cost a short-lived stage process more than the whole cut.
cv::Mat LabImage(const cv::Mat& imageBgr);

// The minimum barrier distance of every pixel of a Lab image (CV_32FC3) from
// the seed pixels (non-zero in seeds8U), by the three alternating raster
// passes, summed over the three channels (CV_32F); a channel that no path
// reaches adds 0.
cv::Mat MinimumBarrierDistance(const cv::Mat& lab32F3C, const cv::Mat& seeds8U);

// Morphological reconstruction by dilation (8-connected) of marker8U under
// mask8U, in place: the marker, clipped to the mask, raised as far as the
// mask lets it within every region it reaches.
void ReconstructByDilation(cv::Mat& marker8U, const cv::Mat& mask8U);

// 8-bit one-channel saliency map of a BGR image, same size, brighter is more
// salient; a picture with nothing that stands out gives a dim map. Where lab32F3C
// is given it receives the image's LabImage (left empty for a picture too
// small to have a map).
cv::Mat ComputeSaliency(const cv::Mat& imageBgr, cv::Mat* lab32F3C = nullptr);

// Region mask (0 and 255) of the salient object of a BGR image with its map:
// one 4-connected region, or all 0 when nothing in the map is salient enough.
// The mask is cut from the map alone; the image and its LabImage are taken
// for callers that have them and give only the size.
cv::Mat SalientRegionMask(const cv::Mat& imageBgr, const cv::Mat& saliency8U,
                          const cv::Mat& lab32F3C = cv::Mat());

}  // namespace stages
