// Region saliency by boundary connectivity (Zhu, Liang, Wei and Sun, "Saliency
// Optimization from Robust Background Detection", CVPR 2014), over a colour
// partition of the picture (stages/partition.h).
//
// Regions are joined to their neighbours, and the regions on the frame to each
// other, by their colour distances. A region's boundary connectivity is how much
// of the frame it reaches through cheap (geodesic) paths against the square
// root of all it reaches so: background spreads along the frame, an object,
// even one that touches one side, reaches little of it. That gives each region
// a background weight; a foreground cue given by the caller gives it a weight
// towards the object, weakened where the region's colour is spread widely over
// the picture (the spatial spread of the regions of like colour, as in the
// colour distribution of Perazzi, Kraehenbuehl, Pritch and Hornung, "Saliency
// Filters", CVPR 2012): background seen between leaves or beside a tree recurs
// far apart, an object's colours stay together; a least-squares smoothing over
// neighbouring regions of similar colour settles each region's saliency between
// the two.
#pragma once

#include <opencv2/core.hpp>

namespace stages {

// Per-pixel saliency (CV_32F, 0..1), constant over each region, of a CIE Lab
// image (CV_32FC3) with its partition labels (CV_32S, 1..regionCount, every label
// present), a per-pixel foreground cue (CV_32F, 0..1, the image's size) and the
// frame pixels that count as background (non-zero in backgroundFrame8U; a
// region is on the frame when it holds one of them). A geodesic step between
// two regions costs their colour distance less stepTolerance (Lab units, 0 or
// more): with a tolerance, a smooth gradient, a sky darkening towards the
// frame, joins the frame however far it runs.
cv::Mat BoundaryConnectivitySaliency(const cv::Mat& lab32F3C, const cv::Mat& labels32S,
                                     int regionCount, const cv::Mat& cue32F,
                                     const cv::Mat& backgroundFrame8U, double stepTolerance = 0.0);

// The share of a map's mass (CV_32F, the picture's size, summed over pixels)
// that lies on regions joined to the frame's background regions (those holding
// a pixel of backgroundFrame8U) by a path over touching regions costing at
// most reach, a step costing the colour distance less stepTolerance (Lab
// units). 0 when there is no frame region or no mass.
double FrameJoinedShare(const cv::Mat& lab32F3C, const cv::Mat& labels32S, int regionCount,
                        const cv::Mat& map32F, const cv::Mat& backgroundFrame8U,
                        double stepTolerance, double reach);

// How much nearer each region lies to the map's object core than to the
// background regions (those holding a pixel of backgroundSeeds8U), per pixel
// (CV_32F, Lab units; negative where the core is nearer): the costs of the
// cheapest paths over touching regions, a step costing the colour distance
// between the two regions less a tolerance that lets a texture pass free. The
// core is the regions that the map (CV_32F, the picture's size) holds most
// salient and whose colour is not spread over the picture. Empty when there is
// no core or no background region.
cv::Mat CoreLead(const cv::Mat& lab32F3C, const cv::Mat& labels32S, int regionCount,
                 const cv::Mat& map32F, const cv::Mat& backgroundSeeds8U);

// The object's body running off the bottom of the frame, as a person or an
// animal seen from the chest up, or empty. The object is the regions whose map
// (CV_32F, the picture's size) reaches objectLevel, its core those the map
// holds most salient; the rest falls into pieces of touching regions of like
// colour. The piece under most of the bottom row is the body where it meets
// the object's core along much of the core's outline and is set off by strong
// colour edges from the rest of the background: ground, a table or grass
// meets the object at its foot, away from its core, and a backdrop that runs
// round the object passes into the rest of the background by weak edges. Per
// pixel, 255 on the body.
cv::Mat BodyBelowTheObject(const cv::Mat& lab32F3C, const cv::Mat& labels32S, int regionCount,
                           const cv::Mat& map32F, double objectLevel);

}  // namespace stages
