// Salient-object detection for the saliency cut: a saliency map and the region
// mask cut from it.
//
// The map joins two methods. The minimum barrier salient-object detection of
// Zhang, Sclaroff, Lin, Shen, Price and Mech ("Minimum Barrier Salient Object
// Detection at 80 FPS", ICCV 2015, with its MB+ refinements) gives a per-pixel
// cue: the barrier of a path is the spread (highest minus lowest value) of the
// picture along it, and a pixel's minimum barrier distance to the frame, found
// by raster passes over each CIE Lab channel, is high where every way out to
// the frame crosses an edge, as it does inside an object; a border contrast
// (the Mahalanobis colour distance from the frame bands, the side most like the
// pixel left out) is added, and the sum is smoothed by opening and closing by
// reconstruction. That cue, weakened for colours spread widely over the
// picture, is the foreground term of the boundary-connectivity
// optimisation of stages/boundary_connectivity.h over the colour partition of
// stages/partition.h, which settles whole regions and so follows the object's
// edges. All three measure against the frame's background only: a side whose
// colours are as common in the middle of the picture as along the frame is an
// object that fills the frame and touches it there, and is left out; so is a
// side whose colours are fairly common there and whose frame lies nearer, over
// the partition's regions, to the first map's object core than to the plain
// background side (the map is then made again); so, where much of the frame
// is a blurred background, are the sides in focus as finely as the object's
// core with colours it holds (a close-up whose object fills the rest of the
// frame); so, last, is the frame of a body that runs off the bottom below the
// object (a person seen from the chest up): the piece of like colour under
// most of the bottom row that meets the first map's object core along much of
// its outline and is set off from the rest of the background by strong
// colour edges (stages/boundary_connectivity.h). A sky that darkens smoothly
// towards the frame reaches it only through a long chain of small colour
// steps, which adds up past the geodesic search, so the optimisation takes it
// for object wherever the cue lights it a little: where much of the map
// reaches the frame by steps of 2 Lab units or less, the map is made again
// with such steps free, and if that takes most of it away (its mean falls
// under six tenths), the map is taken down to the product of the two, so that
// a thin object against such a sky (a mast, a rocket) keeps its map and the
// sky loses it.
//
// The mask is the seed of the refinement, which can take background away inside
// the grown seed but cannot add what lies outside it, so it aims at the whole
// object: the map above 0.6 of Otsu's threshold, specks opened away, gaps
// closed, its largest 4-connected region is the candidate; a colour cut
// (stages/colour_cut.h) on the picture reduced to a shorter side of 120, with
// the candidate's core fixed to the object and what lies well outside it fixed
// to the background, moves the candidate's outline to the object's colour edges
// (the band around the candidate starts as the object where the map there still
// reaches two thirds of the candidate's level); its largest region with holes
// filled, scaled back up, is the seed, one 4-connected region (the one the
// refinement keeps). The refinement learns the background only from its box
// outside the grown seed, so a seed that leaves it less than a tenth of the
// picture there is dropped for the one from a stricter threshold (0.8, then 1.0
// of Otsu's); where none leaves that much the object fills the frame and the
// first seed stays; a stricter seed that keeps less than three quarters of the
// first cuts the object apart and is not taken. A first seed that runs along
// the frame gives way to the stricter one where that drops a rim of background
// the map lit out to the frame, or where that, grown as the refinement grows
// it, stays clear of the frame: the object lies whole inside the picture, and
// the first ran on into something else beside it. Where the first seed is the
// middle of an object that fills the whole frame (every side of the frame as
// finely detailed as the seed's core, and no side's colours common in the
// middle of the picture, as fur around a face), the seed is the whole frame:
// the refinement then learns the background from the frame's edge.
//
// A seed that comes within the refinement's growth of a side without
// touching it, where the map is dim there and the growth reaches two other
// sides as well, is held off that side by its gap and the growth, so that the
// refinement learns the strip between the object and the frame as background.
// A seed that runs along the frame and holds, in the part the refinement
// would keep (its colours rarer in the refinement's room than in the seed), a
// limb out to the frame narrower than that part's body and unlike it in
// colour, a support such as a branch, becomes that part without the limb,
// shrunk until its body comes away from the frame, so that the refinement
// learns the support as background.
// Where the map's core (the strictest threshold's candidate) stands clear of
// every side by more than the refinement's growth, the object ends short of
// the frame all round: a seed that still runs out to a side is cut back there
// to the core's extent, so that the grown seed leaves the refinement room
// along that side to learn the background the map lit on the way.
// Last, pieces of a seed that runs to the frame that are out of focus (little
// fine detail for their coarse detail against the seed's core) and reach the
// frame are dropped where the rest stays whole: blurred background the map
// lit beside a sharp object, which the refinement then learns as background.
#pragma once

#include <opencv2/core.hpp>

namespace stages {

// CIE Lab (D65; L 0..100) of an 8-bit BGR image, CV_32FC3. Computed here
// rather than by the image library, whose conversion first builds tables that
// cost a short-lived stage process more than the whole cut.
cv::Mat LabImage(const cv::Mat& imageBgr);

// The per-pixel barrier cue (CV_32F, 0..1) of a Lab image against the frame
// pixels that count as background (non-zero in backgroundFrame8U), and the
// peak of its summed barrier in Lab units (how strongly anything stands out).
cv::Mat BarrierSaliency(const cv::Mat& lab32F3C, const cv::Mat& backgroundFrame8U,
                        double* barrierPeak);

// 8-bit one-channel saliency map of a BGR image, same size, brighter is more
// salient; a picture with nothing that stands out gives a dim map. Where lab32F3C
// is given it receives the image's LabImage (left empty for a picture too
// small to have a map), for SalientRegionMask to use again.
cv::Mat ComputeSaliency(const cv::Mat& imageBgr, cv::Mat* lab32F3C = nullptr);

// Region mask (0 and 255) of the salient object of a BGR image with its map:
// one 4-connected region, or all 0 when nothing in the map is salient enough.
// lab32F3C is the image's LabImage where the caller has it (as ComputeSaliency
// hands it out); empty, it is computed here where it is needed.
cv::Mat SalientRegionMask(const cv::Mat& imageBgr, const cv::Mat& saliency8U,
                          const cv::Mat& lab32F3C = cv::Mat());

}  // namespace stages
