// Hand-drawn object outlines (examples/judged/outlines).
//
// Outline files hold hand-drawn shapes in the pixel coordinates of the
// normalised photograph, one item per line, '#' starting a comment:
//   + x y x y ...       a filled polygon
//   - x y x y ...       a hole cut into what is drawn so far
//   L w x y x y ...     a line w pixels wide (antennae, legs, stalks)
//   C r x y x y ...     filled discs of radius r
//   E cx cy ax ay       a filled ellipse with half-axes ax, ay
// Items are drawn in their order.
#pragma once

#include <fstream>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

// The IoU from which a mask's outline counts as usable. Against the verdicts
// given by looking at the classical chain's outlines it gives the held-out
// set's count (3 of 12) and is stricter on the judged set (18 of 26, not 21).
constexpr double kUsableIoU = 0.8;

// The object of an outline file drawn at the given size; false when the file
// cannot be read or holds something else.
inline bool DrawOutline(const std::string& path, cv::Size size, cv::Mat& object8U) {
    std::ifstream in(path);
    if (!in) return false;
    object8U = cv::Mat::zeros(size, CV_8U);
    char kind = 0;
    int width = 0;
    std::vector<cv::Point> points;
    const auto draw = [&] {
        if (points.empty()) return;
        const std::vector<std::vector<cv::Point>> shapes{points};
        if (kind == '+' || kind == '-')
            cv::fillPoly(object8U, shapes, cv::Scalar(kind == '+' ? 255 : 0), cv::LINE_8);
        else if (kind == 'L')
            cv::polylines(object8U, shapes, false, cv::Scalar(255), width, cv::LINE_8);
        else if (kind == 'C')
            for (const cv::Point& p : points) cv::circle(object8U, p, width, cv::Scalar(255), -1);
        else if (kind == 'E' && points.size() == 2)
            cv::ellipse(object8U, points[0], cv::Size(points[1].x, points[1].y), 0, 0, 360,
                        cv::Scalar(255), -1);
        points.clear();
    };
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream items(line);
        std::string item;
        while (items >> item) {
            if (item == "+" || item == "-" || item == "E" || item == "L" || item == "C") {
                draw();
                kind = item[0];
                if ((kind == 'L' || kind == 'C') && !(items >> width)) return false;
                continue;
            }
            int x = 0, y = 0;
            try {
                x = std::stoi(item);
            } catch (const std::exception&) {
                return false;
            }
            if (kind == 0 || !(items >> y)) return false;
            points.emplace_back(x, y);
        }
    }
    draw();
    return true;
}
