/*
 * Builds an 8-bit alpha from the refined mask, the saliency map or both, and lets CutoutAlpha
 * scale it to the photograph. No state is kept between calls. Alphas made from the map are passed
 * on as soft, since the mask path would binarise their grey values.
 */
#include "cutout/alpha_source.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "cutout/cut_out.h"
#include "support/binary_mask.h"

// On unknown text *source keeps its value, so a default set beforehand survives.
bool ParseAlphaSource(const std::string& text, AlphaSource* source) {
    if (text == "mask")
        *source = AlphaSource::Mask;
    else if (text == "map")
        *source = AlphaSource::Map;
    else if (text == "blend")
        *source = AlphaSource::Blend;
    else
        return false;
    return true;
}

cv::Mat MapMatte(const cv::Mat& map8U) {
    CV_Assert(map8U.type() == CV_8UC1);
    cv::Mat unused;
    const double otsu = cv::threshold(map8U, unused, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const double half = kMatteRamp / 2.0;
    const double level = std::min(std::max(otsu, half), 255 - half);
    cv::Mat matte;
    // The gain is 255 / 51 = 5: at level 100, grey 74.5 gives 0, 100 gives 127.5 and 125.5 gives
    // 255; convertTo saturates beyond.
    map8U.convertTo(matte, CV_8U, 255.0 / kMatteRamp, 127.5 - level * 255.0 / kMatteRamp);
    return matte;
}

cv::Mat SourceAlpha(AlphaSource source, const cv::Mat& refined8U, const cv::Mat& map8U) {
    CV_Assert(refined8U.type() == CV_8UC1 &&
              (source == AlphaSource::Mask ||
               (map8U.type() == CV_8UC1 && map8U.size() == refined8U.size())));
    const cv::Mat binary = BinariseMask(refined8U);
    if (source == AlphaSource::Mask) return binary;
    cv::Mat map = map8U.clone();
    map.setTo(0, map8U < kMapSnap);
    map.setTo(255, map8U > 255 - kMapSnap);
    if (source == AlphaSource::Map) return MapMatte(map8U);
    const cv::Mat disc = cv::getStructuringElement(
        cv::MORPH_ELLIPSE, cv::Size(2 * kBlendBand + 1, 2 * kBlendBand + 1));
    cv::Mat grown, shrunk;
    cv::dilate(binary, grown, disc);
    cv::erode(binary, shrunk, disc);
    cv::Mat alpha = binary.clone();
    // Erosion ignores what lies outside the picture, so an object cut off by the frame gets no
    // band along it.
    map.copyTo(alpha, grown & ~shrunk);
    return alpha;
}

cv::Mat SoftCutoutAlpha(const cv::Mat& photo8U3C, const cv::Mat& soft8U1C,
                        const cv::Rect& keptBox) {
    return CutoutAlpha(photo8U3C, soft8U1C, keptBox, EdgeMode::Guided, AlphaInput::Soft);
}

cv::Mat SourcedCutoutAlpha(AlphaSource source, const cv::Mat& photo8U3C, const cv::Mat& refined8U,
                           const cv::Mat& map8U, const cv::Rect& keptBox) {
    // An empty map has to be caught here, as SourceAlpha asserts one of the mask's size.
    if (source == AlphaSource::Mask || map8U.empty())
        return CutoutAlpha(photo8U3C, refined8U, keptBox, EdgeMode::Guided);
    return SoftCutoutAlpha(photo8U3C, SourceAlpha(source, refined8U, map8U), keptBox);
}
