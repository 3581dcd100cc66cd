#include "stages/saliency.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace stages {

namespace {

// The mean colour of the bands along the four sides of the frame.
cv::Vec3f BorderMean(const cv::Mat& lab32F3C) {
    const int band = std::max(1, std::min(lab32F3C.rows, lab32F3C.cols) / 20);
    cv::Mat borderMask(lab32F3C.size(), CV_8U, cv::Scalar(255));
    borderMask(cv::Rect(band, band, std::max(0, lab32F3C.cols - 2 * band),
                        std::max(0, lab32F3C.rows - 2 * band)))
        .setTo(0);
    const cv::Scalar mean = cv::mean(lab32F3C, borderMask);
    return cv::Vec3f(static_cast<float>(mean[0]), static_cast<float>(mean[1]),
                     static_cast<float>(mean[2]));
}

}  // namespace

cv::Mat ComputeSaliency(const cv::Mat& imageBgr) {
    cv::Mat bgr32F, lab;
    imageBgr.convertTo(bgr32F, CV_32F, 1.0 / 255.0);
    cv::cvtColor(bgr32F, lab, cv::COLOR_BGR2Lab);
    cv::GaussianBlur(lab, lab, cv::Size(5, 5), 0);

    const cv::Vec3f globalMean = [&] {
        const cv::Scalar m = cv::mean(lab);
        return cv::Vec3f(static_cast<float>(m[0]), static_cast<float>(m[1]),
                         static_cast<float>(m[2]));
    }();
    const cv::Vec3f borderMean = BorderMean(lab);

    const float cx = 0.5f * static_cast<float>(lab.cols - 1);
    const float cy = 0.5f * static_cast<float>(lab.rows - 1);
    const float sx = 0.4f * static_cast<float>(lab.cols);
    const float sy = 0.4f * static_cast<float>(lab.rows);

    cv::Mat saliency(lab.size(), CV_32F);
    for (int y = 0; y < lab.rows; ++y) {
        const cv::Vec3f* in = lab.ptr<cv::Vec3f>(y);
        float* out = saliency.ptr<float>(y);
        const float dy = (static_cast<float>(y) - cy) / sy;
        for (int x = 0; x < lab.cols; ++x) {
            const float dx = (static_cast<float>(x) - cx) / sx;
            const float contrast = 0.5f * static_cast<float>(cv::norm(in[x] - globalMean)) +
                                   static_cast<float>(cv::norm(in[x] - borderMean));
            out[x] = contrast * std::exp(-0.5f * (dx * dx + dy * dy));
        }
    }
    double low = 0, high = 0;
    cv::minMaxLoc(saliency, &low, &high);
    cv::Mat map8U;
    if (high - low < 1e-6) return cv::Mat::zeros(lab.size(), CV_8U);
    saliency.convertTo(map8U, CV_8U, 255.0 / (high - low), -255.0 * low / (high - low));
    return map8U;
}

cv::Mat SalientRegionMask(const cv::Mat& saliency8U) {
    cv::Mat mask;
    const double threshold =
        cv::threshold(saliency8U, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (threshold <= 0) return cv::Mat::zeros(saliency8U.size(), CV_8U);

    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, kernel);
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, kernel);

    // Holes: background pixels that the frame's background cannot reach.
    cv::Mat padded;
    cv::copyMakeBorder(mask, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::floodFill(padded, cv::Point(0, 0), cv::Scalar(128));
    cv::Mat inner = padded(cv::Rect(1, 1, mask.cols, mask.rows));
    mask.setTo(255, inner == 0);

    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    int largest = 0;
    for (int i = 1; i < count; ++i) largest = std::max(largest, stats.at<int>(i, cv::CC_STAT_AREA));
    std::vector<unsigned char> keep(static_cast<size_t>(count), 0);
    for (int i = 1; i < count; ++i)
        keep[static_cast<size_t>(i)] =
            stats.at<int>(i, cv::CC_STAT_AREA) >= kMinRegionShare * largest ? 255 : 0;
    cv::Mat result(mask.size(), CV_8U);
    for (int y = 0; y < mask.rows; ++y) {
        const int* label = labels.ptr<int>(y);
        unsigned char* out = result.ptr<unsigned char>(y);
        for (int x = 0; x < mask.cols; ++x) out[x] = keep[static_cast<size_t>(label[x])];
    }
    return result;
}

}  // namespace stages
