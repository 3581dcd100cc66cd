#include "cutout/alpha_source.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "cutout/cut_out.h"
#include "support/binary_mask.h"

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
    map.copyTo(alpha, grown & ~shrunk);
    return alpha;
}

cv::Mat SoftCutoutAlpha(const cv::Mat& photo8U3C, const cv::Mat& soft8U1C,
                        const cv::Rect& keptBox) {
    CV_Assert(photo8U3C.type() == CV_8UC3 && soft8U1C.type() == CV_8UC1 && !soft8U1C.empty() &&
              (keptBox & cv::Rect(cv::Point(0, 0), photo8U3C.size())) == keptBox &&
              !keptBox.empty());
    cv::Mat alpha = cv::Mat::zeros(photo8U3C.size(), CV_8U);
    cv::Mat alphaBox = alpha(keptBox);
    cv::resize(soft8U1C, alphaBox, keptBox.size(), 0, 0, cv::INTER_LINEAR);
    const cv::Mat between = (alphaBox > 0) & (alphaBox < 255);
    const cv::Rect soft = cv::boundingRect(between);
    if (soft.empty()) return alpha;
    const double scale = std::max(static_cast<double>(keptBox.width) / soft8U1C.cols,
                                  static_cast<double>(keptBox.height) / soft8U1C.rows);
    GuidedFilter filter = CutoutFilter(scale);
    // One piece around every soft pixel, widened by the filter's reach, so that
    // each output pixel sees what filtering the whole box would give it.
    const int reach = filter.Reach();
    const cv::Rect piece =
        cv::Rect(soft.x - reach, soft.y - reach, soft.width + 2 * reach, soft.height + 2 * reach) &
        cv::Rect(cv::Point(0, 0), keptBox.size());
    const cv::Mat input = alphaBox(piece).clone();
    cv::Mat filtered;
    filter.Apply(photo8U3C(keptBox)(piece), input).convertTo(filtered, CV_8U, 255.0);
    cv::Mat out = alphaBox(piece);
    filtered.copyTo(out, between(piece));
    return alpha;
}

cv::Mat SourcedCutoutAlpha(AlphaSource source, const cv::Mat& photo8U3C, const cv::Mat& refined8U,
                           const cv::Mat& map8U, const cv::Rect& keptBox) {
    if (source == AlphaSource::Mask || map8U.empty())
        return CutoutAlpha(photo8U3C, refined8U, keptBox, EdgeMode::Guided);
    return SoftCutoutAlpha(photo8U3C, SourceAlpha(source, refined8U, map8U), keptBox);
}
