// A cut-out: the photograph at its own size with an alpha channel made from the
// refined mask of its imported copy. The import kept a box of the photograph
// (what its border trim left) and scaled it to the mask's size; the alpha is the
// mask binarised, scaled back up to that box bicubically and placed in the
// photograph's frame, 0 outside the box. Its edge is then made soft and true to
// the photograph with the guided filter, the photograph as guide: where the
// scaled mask lies between 0 and 255 (a band about two mask pixels wide, scaled,
// around its edge) the alpha is the filter's; elsewhere the scaled mask's.
//
// Images are 8-bit; the photograph has three channels (blue, green, red).
// Nothing here throws but what OpenCV throws (running out of memory).
#pragma once

#include <functional>
#include <opencv2/core.hpp>

#include "cutout/guided_filter.h"

// How the mask is brought to the photograph's size.
enum class EdgeMode {
    Guided,   // bicubic, then the guided filter with the photograph as guide
    Bicubic,  // bicubic alone
};

// The guided filter for a mask scaled up by the given factor s. Its window's
// radius is 2 s (at least 2): the edge of a mask scaled up s times is uncertain
// by about s pixels, and a window of twice that finds the photograph's edge on
// both sides of it. Its regulariser is 0.001 in guide units of [0, 1]: small
// enough that an edge of the photograph of a few grey levels steers the alpha,
// large enough that noise and texture within the object do not. From a radius
// of 8 on it fits on the photograph halved (see guided_filter.h).
GuidedFilter CutoutFilter(double scale);

// What the alpha is made from: a refined mask, binarised at 50 and scaled up
// bicubically; or a soft alpha (a matte such as the network's map, 0 clear,
// 255 opaque), scaled up bilinearly as it is.
enum class AlphaInput { Mask, Soft };

// Takes the alpha of a band of rows: its first row and the rows (the
// photograph's width; valid during the call).
using AlphaRowsTaker = std::function<void(int firstRow, const cv::Mat& alpha8U1C)>;

// The alpha channel a band of rows at a time, the bands one after another from
// the photograph's top to its bottom; what the whole alpha (CutoutAlpha) would
// be, byte for byte. Once a band has been taken no row of the photograph above
// its end is read again, so the rows can be overwritten while they are taken.
// keptBox lies inside the photograph; mask8U1C is the refined mask, any size,
// binarised at 50. Where scratch is given, it is asked once for memory that
// lives through the call, and the mask scaled to the box and the guided
// filter's buffers are made there; otherwise the scaled mask's room is kept
// for the next call, and the filter's buffers come from the heap.
using ScratchGiver = std::function<unsigned char*(size_t bytes)>;
void CutoutAlphaBands(const cv::Mat& photo8U3C, const cv::Mat& mask8U1C, const cv::Rect& keptBox,
                      EdgeMode mode, const AlphaRowsTaker& take,
                      AlphaInput input = AlphaInput::Mask, const ScratchGiver& scratch = {});

// The alpha channel whole (one channel, the photograph's size).
cv::Mat CutoutAlpha(const cv::Mat& photo8U3C, const cv::Mat& mask8U1C, const cv::Rect& keptBox,
                    EdgeMode mode, AlphaInput input = AlphaInput::Mask);

// The photograph with the alpha as a fourth channel (blue, green, red, alpha:
// the order in which the image library writes a PNG's red, green, blue, alpha).
cv::Mat WithAlpha(const cv::Mat& photo8U3C, const cv::Mat& alpha8U1C);
