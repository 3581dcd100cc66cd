// Region saliency by boundary connectivity (Zhu, Liang, Wei and Sun, "Saliency
// Optimization from Robust Background Detection", CVPR 2014), over a colour
// partition of the picture (segment/partition.h), with the minimum barrier map
// as its foreground term.
//
// Regions are joined to their neighbours, and the regions on the frame to each
// other, by their colour distances. A region's boundary connectivity is how much
// of the frame it reaches through cheap (geodesic) paths against the square
// root of all it reaches so: background spreads along the frame, an object,
// even one that touches one side, reaches little of it. That gives each region
// a background weight; the caller's foreground cue gives it a weight towards
// the object; a least-squares smoothing over neighbouring regions of similar
// colour settles each region's saliency between the two.
//
// Parameters (the paper's value beside ours):
//   | parameter                              | paper            | here           |
//   |----------------------------------------|------------------|----------------|
//   | regions                                | SLIC, about 600  | watershed, one |
//   |                                        |                  | per 16 x 16 px |
//   | colour scale sigma_clr (Lab units)     | 10               | 10             |
//   | connectivity scale sigma_bndcon        | 1                | 1              |
//   | smoothness floor mu                    | 0.1              | 0.1            |
//   | foreground term                        | background-      | the MB+ map    |
//   |                                        | weighted contrast|                |
//   | frame regions joined to each other     | no               | by colour      |
//   |                                        |                  | distance       |
#pragma once

#include <opencv2/core.hpp>

namespace stages {

// Per-pixel saliency (CV_32F, 0..1), constant over each region, of a CIE Lab
// image (CV_32FC3) with its partition labels (CV_32S, 1..regionCount, every label
// present), a per-pixel foreground cue (CV_32F, 0..1, the image's size) and the
// frame pixels (non-zero in frame8U; a region is on the frame when it holds
// one of them).
cv::Mat BoundaryConnectivitySaliency(const cv::Mat& lab32F3C, const cv::Mat& labels32S,
                                     int regionCount, const cv::Mat& cue32F,
                                     const cv::Mat& frame8U);

}  // namespace stages
