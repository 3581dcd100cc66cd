// Where a cut-out's alpha comes from. The refined mask is binary and its edge
// lies on the photograph's colour edges; the network's saliency map
// (Saliency\<base>.png, at the mask's size) is a soft matte whose values between
// 0 and 255 carry what a binary mask cannot, such as fur, hair and thin stalks.
//   mask   the refined mask, scaled up with the guided filter (CutoutAlpha);
//   map    the saliency map made a matte (MapMatte), its soft values scaled
//          up the same way;
//   blend  the refined mask, but within kBlendBand mask pixels of its edge the
//          map's soft value: the mask decides what is object, the map how its
//          edge fades.
// Where Saliencer fell back to its classical map (no network), that map is no
// matte: Saliencer marks it (work_folders::ClassicalMapMark) and Cutter takes
// the mask whatever the source named.
// The soft alphas (map, blend) are scaled to the kept box bilinearly and the
// guided filter, with the photograph as guide, decides every pixel that is
// neither 0 nor 255, as CutoutAlpha does along a binary mask's edge.
#pragma once

#include <opencv2/core.hpp>
#include <string>

enum class AlphaSource { Mask, Map, Blend };

// How far from the refined mask's edge the blend takes the map's values, in
// mask pixels.
constexpr int kBlendBand = 3;

// How many grey levels of the map the matte's ramp from clear to opaque spans
// (a fifth of the scale; measured: docs/methods.md).
constexpr int kMatteRamp = 51;

// The matte of an opaque object from the network's map (8-bit, any size). The
// map's middle values inside an object are the network's doubt, not the
// object's transparency: a flower filling the frame or a leaf on leaves comes
// out at 0.3 all over. So the map is split into its own two classes, at Otsu's
// level of its histogram, and brought to 0 and 255 by a steep ramp kMatteRamp
// wide centred there: what the map holds above its background is opaque, and
// only its edge, where the map crosses from one class to the other, stays
// soft (the guided filter then lays it on the photograph's edges). The level
// is kept at least half the ramp from 0 and 255, so that a map's clear
// pixels stay clear and its opaque ones opaque (a blank map gives a blank
// matte).
cv::Mat MapMatte(const cv::Mat& map8U);

// In the blend, map values within this many grey levels of 0 or 255 are taken
// as clear or opaque: the network's output rarely reaches 0 over a background, and that
// faint haze would otherwise lie over the whole cut-out and send the whole
// photograph through the guided filter.
constexpr int kMapSnap = 8;

// The source of a Cutter started without one (measured: docs/methods.md).
constexpr AlphaSource kDefaultAlphaSource = AlphaSource::Map;

// "mask", "map" or "blend"; false for anything else.
bool ParseAlphaSource(const std::string& text, AlphaSource* source);

// The alpha at the mask's size (8-bit) that the source gives from the refined
// mask (grey, binarised at kMaskThreshold) and the map of the same size; the
// refined mask binarised for Mask.
cv::Mat SourceAlpha(AlphaSource source, const cv::Mat& refined8U, const cv::Mat& map8U);

// The cut-out's alpha (the photograph's size) from a soft alpha of any size:
// scaled to the kept box bilinearly, the guided filter's output where the
// scaled alpha is neither 0 nor 255, 0 outside the box.
cv::Mat SoftCutoutAlpha(const cv::Mat& photo8U3C, const cv::Mat& soft8U1C, const cv::Rect& keptBox);

// The cut-out's alpha as the source gives it: CutoutAlpha of the refined mask
// for Mask, or when map8U is empty; SoftCutoutAlpha of SourceAlpha otherwise.
cv::Mat SourcedCutoutAlpha(AlphaSource source, const cv::Mat& photo8U3C, const cv::Mat& refined8U,
                           const cv::Mat& map8U, const cv::Rect& keptBox);
