#include "saliency/saliency_seed.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace stages {

cv::Mat SeedFromMap(const cv::Mat& map8U, const SeedParameters& parameters) {
    CV_Assert(map8U.type() == CV_8UC1);
    CV_Assert(parameters.connectivity == 4 || parameters.connectivity == 8);
    const int level = static_cast<int>(std::ceil(parameters.threshold * 255 - 1e-9));
    const cv::Mat above = map8U >= level;
    cv::Mat seed = cv::Mat::zeros(map8U.size(), CV_8UC1);
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(above, labels, stats, centroids,
                                                       parameters.connectivity, CV_32S);
    int largest = 0;
    for (int label = 1; label < count; ++label)
        if (largest == 0 ||
            stats.at<int>(label, cv::CC_STAT_AREA) > stats.at<int>(largest, cv::CC_STAT_AREA))
            largest = label;
    if (largest == 0) return seed;
    seed.setTo(255, labels == largest);
    if (!parameters.fillHoles) return seed;
    // A hole is background that cannot reach the frame: the background joins
    // across the gaps the region's connectivity leaves open (4 where the region
    // is 8-connected, 8 where it is 4-connected).
    cv::Mat outside = cv::Mat::zeros(map8U.rows + 2, map8U.cols + 2, CV_8UC1);
    seed.copyTo(outside(cv::Rect(1, 1, map8U.cols, map8U.rows)));
    const int backgroundConnectivity = parameters.connectivity == 8 ? 4 : 8;
    cv::floodFill(outside, cv::Point(0, 0), 128, nullptr, 0, 0, backgroundConnectivity);
    seed.setTo(255, outside(cv::Rect(1, 1, map8U.cols, map8U.rows)) == 0);
    return seed;
}

}  // namespace stages
