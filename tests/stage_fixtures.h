// Pictures and masks that the stage tests make in code.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace stage_fixtures {

// A normalised-size picture: a saturated disc on a busy, dull background of
// stripes, blotches and noise.
inline cv::Mat DiscOnTexture(cv::Point centre, int radius, cv::Mat* discMask = nullptr) {
    cv::Mat image(296, 400, CV_8UC3);
    cv::RNG rng(7);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const double stripes = 25 * std::sin(x * 0.35) * std::cos(y * 0.21);
            const int n = rng.uniform(-20, 21);
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(90 + stripes + n),
                                                  cv::saturate_cast<uchar>(110 + stripes + n),
                                                  cv::saturate_cast<uchar>(100 - stripes + n));
        }
    for (int i = 0; i < 40; ++i)
        cv::circle(image, cv::Point(rng.uniform(0, 400), rng.uniform(0, 296)), rng.uniform(3, 9),
                   cv::Scalar(rng.uniform(60, 140), rng.uniform(80, 140), rng.uniform(70, 130)),
                   -1);
    cv::circle(image, centre, radius, cv::Scalar(30, 40, 220), -1, cv::LINE_8);
    if (discMask != nullptr) {
        *discMask = cv::Mat::zeros(image.size(), CV_8U);
        cv::circle(*discMask, centre, radius, cv::Scalar(255), -1, cv::LINE_8);
    }
    return image;
}

// A filled polygon mask of the given size.
inline cv::Mat PolygonMask(cv::Size size, const std::vector<cv::Point>& corners) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8U);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{corners}, cv::Scalar(255));
    return mask;
}

// The corners of a right triangle with legs a (along x) and b (along y), turned
// by angleDegrees about its corner, scaled and moved to origin.
inline std::vector<cv::Point> Triangle(cv::Point2d origin, double a, double b,
                                       double angleDegrees) {
    const double t = angleDegrees * CV_PI / 180.0;
    const cv::Point2d legs[3] = {{0, 0}, {a, 0}, {0, b}};
    std::vector<cv::Point> corners;
    for (const cv::Point2d& p : legs)
        corners.emplace_back(cvRound(origin.x + p.x * std::cos(t) - p.y * std::sin(t)),
                             cvRound(origin.y + p.x * std::sin(t) + p.y * std::cos(t)));
    return corners;
}

inline double IoU(const cv::Mat& a, const cv::Mat& b) {
    const int both = cv::countNonZero(a & b), either = cv::countNonZero(a | b);
    return either == 0 ? 1.0 : static_cast<double>(both) / either;
}

inline cv::Mat ReadMask(const std::string& path) {
    cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) return grey;
    cv::Mat mask;
    cv::compare(grey, 50, mask, cv::CMP_GE);
    return mask;
}

}  // namespace stage_fixtures
