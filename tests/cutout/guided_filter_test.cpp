// The guided filter against its definition, computed directly: every window's
// least-squares fit in double precision, windows mirrored past the edges.
#include "cutout/guided_filter.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

namespace {

// Mirrored index: fedcba|abcdefgh|hgfedcb.
int Mirror(int i, int n) {
    while (i < 0 || i >= n) i = i < 0 ? -i - 1 : 2 * n - 1 - i;
    return i;
}

cv::Mat ReferenceGuidedFilter(const cv::Mat& guide, const cv::Mat& input, int r, double eps) {
    const int h = input.rows, w = input.cols;
    const double count = (2 * r + 1) * (2 * r + 1);
    std::vector<cv::Vec3d> slope(w * h);
    std::vector<double> offset(w * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            cv::Vec3d mean(0, 0, 0), meanIp(0, 0, 0);
            cv::Matx33d second = cv::Matx33d::zeros();
            double meanP = 0;
            for (int dy = -r; dy <= r; ++dy) {
                for (int dx = -r; dx <= r; ++dx) {
                    const int yy = Mirror(y + dy, h), xx = Mirror(x + dx, w);
                    const cv::Vec3b g = guide.at<cv::Vec3b>(yy, xx);
                    const cv::Vec3d I(g[0] / 255.0, g[1] / 255.0, g[2] / 255.0);
                    const double p = input.at<uchar>(yy, xx) / 255.0;
                    mean += I;
                    meanIp += I * p;
                    meanP += p;
                    second += I * I.t();
                }
            }
            mean /= count;
            meanIp /= count;
            meanP /= count;
            second *= 1.0 / count;
            const cv::Matx33d sigma = second - mean * mean.t() + eps * cv::Matx33d::eye();
            const cv::Vec3d a = sigma.inv(cv::DECOMP_LU) * (meanIp - mean * meanP);
            slope[y * w + x] = a;
            offset[y * w + x] = meanP - a.dot(mean);
        }
    }
    cv::Mat q(h, w, CV_64F);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            cv::Vec3d a(0, 0, 0);
            double b = 0;
            for (int dy = -r; dy <= r; ++dy) {
                for (int dx = -r; dx <= r; ++dx) {
                    const int k = Mirror(y + dy, h) * w + Mirror(x + dx, w);
                    a += slope[k];
                    b += offset[k];
                }
            }
            const cv::Vec3b g = guide.at<cv::Vec3b>(y, x);
            q.at<double>(y, x) = (a.dot(cv::Vec3d(g[0], g[1], g[2]) / 255.0) + b) / count;
        }
    }
    return q;
}

// A guide with two coloured halves, noise and a ramp, and an input whose step
// lies a few pixels off the guide's.
void MakeScene(int w, int h, unsigned seed, cv::Mat& guide, cv::Mat& input) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 6);
    guide.create(h, w, CV_8UC3);
    input.create(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool object = x + y / 3 < w / 2;
            const cv::Vec3d base = object ? cv::Vec3d(40, 160, 90) : cv::Vec3d(120, 110, 200);
            cv::Vec3b& g = guide.at<cv::Vec3b>(y, x);
            for (int c = 0; c < 3; ++c)
                g[c] = cv::saturate_cast<uchar>(base[c] + 2 * y + noise(rng));
            input.at<uchar>(y, x) = x + y / 3 < w / 2 + 3 ? 255 : (rng() % 8 == 0 ? 255 : 0);
        }
    }
}

TEST(GuidedFilter, MatchesTheWindowFitsOfItsDefinition) {
    struct Case {
        int width, height, radius;
        float eps;
    };
    // Windows larger than the image reach past both edges at once.
    const Case cases[] = {{23, 17, 1, 1e-3f}, {31, 20, 3, 1e-4f}, {9, 12, 6, 1e-2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " r=" << c.radius);
        cv::Mat guide, input;
        MakeScene(c.width, c.height, c.width * 7 + c.radius, guide, input);
        const cv::Mat q = GuidedFilter(c.radius, c.eps).Apply(guide, input);
        const cv::Mat expected = ReferenceGuidedFilter(guide, input, c.radius, c.eps);
        ASSERT_EQ(q.type(), CV_32F);
        ASSERT_EQ(q.size(), input.size());
        cv::Mat q64;
        q.convertTo(q64, CV_64F);
        EXPECT_LT(cv::norm(q64, expected, cv::NORM_INF), 2e-3);
    }
}

// A view is filtered as the image it shows: neither what lies around it nor
// what a filter that is used again filtered before plays a part, nor what a
// room its buffers were made in held before.
TEST(GuidedFilter, ReadsNothingOutsideAViewNorFromAnEarlierCall) {
    cv::Mat guide, input;
    MakeScene(60, 50, 5, guide, input);
    const cv::Rect inner(7, 5, 31, 27);  // odd sizes: the halved fits pad them
    cv::Mat changed = input.clone();
    changed.setTo(255);
    input(inner).copyTo(changed(inner));
    cv::Mat changedGuide(guide.size(), CV_8UC3, cv::Scalar(0, 255, 0));
    guide(inner).copyTo(changedGuide(inner));
    for (const int subsampling : {1, 2}) {
        SCOPED_TRACE(subsampling);
        const cv::Mat alone = GuidedFilter(3, 1e-3f, subsampling)
                                  .Apply(guide(inner).clone(), input(inner).clone())
                                  .clone();
        GuidedFilter used(3, 1e-3f, subsampling);
        used.Apply(guide, input);  // larger: the buffers keep its values around the next call's
        const cv::Mat viewed = used.Apply(changedGuide(inner), changed(inner));
        EXPECT_EQ(cv::norm(alone, viewed, cv::NORM_INF), 0.0);

        GuidedFilter reserved(3, 1e-3f, subsampling);
        std::vector<unsigned char> room(reserved.RoomFor(guide.size()), 0xA5);
        reserved.Reserve(guide.size(), room.data());
        reserved.Apply(guide, input);
        const cv::Mat inRoom = reserved.Apply(changedGuide(inner), changed(inner));
        EXPECT_EQ(cv::norm(alone, inRoom, cv::NORM_INF), 0.0);
        // Its planes stay in the room: applied within its size it takes no memory.
        EXPECT_GE(inRoom.data, room.data());
        EXPECT_LE(inRoom.dataend, room.data() + room.size());
    }
}

// Fitting on the halved guide changes little where the windows are wide.
TEST(GuidedFilter, HalvedFitsStayCloseToTheFullOnes) {
    cv::Mat guide, input;
    MakeScene(120, 90, 9, guide, input);
    const cv::Mat full = GuidedFilter(10, 1e-3f).Apply(guide, input).clone();
    const cv::Mat halved = GuidedFilter(10, 1e-3f, 2).Apply(guide, input);
    cv::Mat difference;
    cv::absdiff(full, halved, difference);
    EXPECT_LT(cv::mean(difference)[0], 0.01);
    EXPECT_LT(cv::norm(difference, cv::NORM_INF), 0.15);
}

// The point of the filter: the input's step, a few pixels off, moves to the
// guide's edge, which a blur of the input would not do.
TEST(GuidedFilter, MovesAnOffsetStepToTheGuidesEdge) {
    const int w = 60, h = 8;
    cv::Mat guide(h, w, CV_8UC3), input(h, w, CV_8UC1);
    for (int x = 0; x < w; ++x) {
        guide.col(x).setTo(x < 30 ? cv::Scalar(30, 200, 60) : cv::Scalar(200, 60, 30));
        input.col(x).setTo(x < 33 ? 255 : 0);  // the mask's edge 3 pixels too far right
    }
    const cv::Mat q = GuidedFilter(6, 1e-4f).Apply(guide, input);
    int crossing = 0;
    while (crossing < w && q.at<float>(4, crossing) >= 0.5f) ++crossing;
    EXPECT_GE(crossing, 30);
    EXPECT_LE(crossing, 31);
    // Flat beyond twice the radius from both edges.
    for (int x = 0; x < w; ++x) {
        SCOPED_TRACE(x);
        const float v = q.at<float>(4, x);
        if (x < 30 - 12) {
            EXPECT_GT(v, 0.99f);
        } else if (x >= 33 + 12) {
            EXPECT_LT(v, 0.01f);
        }
    }
}

}  // namespace
