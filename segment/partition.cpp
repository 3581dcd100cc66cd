#include "segment/partition.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace stages {

namespace {

// Largest absolute Sobel response over the three channels, per pixel.
cv::Mat ColourGradient(const cv::Mat& smooth8U3C) {
    cv::Mat gx, gy, magnitude;
    cv::Sobel(smooth8U3C, gx, CV_16S, 1, 0);
    cv::Sobel(smooth8U3C, gy, CV_16S, 0, 1);
    cv::Mat absX, absY, sum;
    cv::convertScaleAbs(gx, absX);
    cv::convertScaleAbs(gy, absY);
    cv::add(absX, absY, sum, cv::noArray(), CV_16UC3);
    cv::Mat channels[3];
    cv::split(sum, channels);
    magnitude = cv::max(channels[0], cv::max(channels[1], channels[2]));
    return magnitude;
}

int ColourDistance(const cv::Vec3b& a, const cv::Vec3b& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

}  // namespace

cv::Mat PartitionImage(const cv::Mat& imageBgr, int* regionCount, int gridStep) {
    cv::Mat smooth;
    cv::GaussianBlur(imageBgr, smooth, cv::Size(3, 3), 0);
    const cv::Mat gradient = ColourGradient(smooth);

    const double area = static_cast<double>(imageBgr.rows) * imageBgr.cols;
    const int step =
        std::max({2, gridStep, static_cast<int>(std::ceil(std::sqrt(area / kMaxRegions)))});
    const int reach = step / 4;

    cv::Mat markers = cv::Mat::zeros(imageBgr.size(), CV_32S);
    int count = 0;
    for (int cy = std::min(step / 2, imageBgr.rows - 1); cy < imageBgr.rows; cy += step) {
        for (int cx = std::min(step / 2, imageBgr.cols - 1); cx < imageBgr.cols; cx += step) {
            cv::Point best(cx, cy);
            int bestValue = INT_MAX;
            for (int y = std::max(0, cy - reach); y <= std::min(imageBgr.rows - 1, cy + reach); ++y)
                for (int x = std::max(0, cx - reach); x <= std::min(imageBgr.cols - 1, cx + reach);
                     ++x) {
                    const int value = gradient.at<unsigned short>(y, x);
                    if (value < bestValue) {
                        bestValue = value;
                        best = cv::Point(x, y);
                    }
                }
            markers.at<int>(best) = ++count;
        }
    }
    // The flood marks the frame of its image as watershed line; a frame of
    // padding takes those marks, so that even a picture one pixel high floods.
    cv::Mat paddedImage, paddedMarkers;
    cv::copyMakeBorder(smooth, paddedImage, 1, 1, 1, 1, cv::BORDER_REPLICATE);
    cv::copyMakeBorder(markers, paddedMarkers, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::watershed(paddedImage, paddedMarkers);
    markers = paddedMarkers(cv::Rect(1, 1, markers.cols, markers.rows)).clone();

    // Watershed lines (-1) go to the 4-neighbour of the nearest colour; lines
    // next to lines only, rare, wait for the next sweep.
    bool unlabelled = true;
    while (unlabelled) {
        unlabelled = false;
        bool progress = false;
        cv::Mat next = markers.clone();
        for (int y = 0; y < markers.rows; ++y) {
            for (int x = 0; x < markers.cols; ++x) {
                if (markers.at<int>(y, x) > 0) continue;
                const cv::Vec3b colour = smooth.at<cv::Vec3b>(y, x);
                int bestLabel = 0, bestDistance = INT_MAX;
                const cv::Point neighbours[4] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const cv::Point& n : neighbours) {
                    if (n.x < 0 || n.y < 0 || n.x >= markers.cols || n.y >= markers.rows) continue;
                    const int label = markers.at<int>(n);
                    if (label <= 0) continue;
                    const int distance = ColourDistance(colour, smooth.at<cv::Vec3b>(n));
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        bestLabel = label;
                    }
                }
                if (bestLabel > 0) {
                    next.at<int>(y, x) = bestLabel;
                    progress = true;
                } else {
                    unlabelled = true;
                }
            }
        }
        markers = next;
        // Every seed keeps its pixel, so each sweep labels something while
        // anything is left; the guard only keeps a broken flood from looping.
        if (unlabelled && !progress) {
            markers.setTo(1, markers <= 0);
            break;
        }
    }
    *regionCount = count;
    return markers;
}

}  // namespace stages
