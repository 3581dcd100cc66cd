// The learned map's pieces in-process: the network's input against a plain
// per-pixel preparation, the soft map's range and size, and the seed made
// from a map.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/file_system.h"
#include "saliency/saliency_seed.h"
#include "saliency/salient_object_finder.h"
#include "saliency/salient_object_net.h"
#include "tests/stage_fixtures.h"

namespace {

// The preparation written out pixel by pixel: red, green, blue planes of the
// picture at 320 x 320, divided by its largest sample, less ImageNet's mean,
// over its deviation.
cv::Mat ReferenceBlob(const cv::Mat& imageBgr) {
    cv::Mat resized;
    cv::resize(imageBgr, resized, cv::Size(320, 320), 0, 0, cv::INTER_LINEAR);
    int largest = 0;
    for (int y = 0; y < resized.rows; ++y)
        for (int x = 0; x < resized.cols; ++x)
            for (int c = 0; c < 3; ++c)
                largest = std::max<int>(largest, resized.at<cv::Vec3b>(y, x)[c]);
    const double divisor = largest == 0 ? 1 : largest;
    const double mean[3] = {0.485, 0.456, 0.406};
    const double deviation[3] = {0.229, 0.224, 0.225};
    cv::Mat blob(std::vector<int>{1, 3, 320, 320}, CV_32F);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 320; ++x) {
                const double value = resized.at<cv::Vec3b>(y, x)[2 - c] / divisor;
                blob.at<float>(cv::Vec4i(0, c, y, x)) =
                    static_cast<float>((value - mean[c]) / deviation[c]);
            }
    return blob;
}

TEST(SalientObjectNet, BlobIsThePlainPerPixelPreparation) {
    cv::Mat noise(173, 251, CV_8UC3);
    cv::randu(noise, 0, 200);  // largest sample below 255: the scale is the picture's own
    cv::Mat red(40, 60, CV_8UC3, cv::Scalar(0, 0, 90));
    const cv::Mat black = cv::Mat::zeros(31, 17, CV_8UC3);
    for (const cv::Mat& picture : {noise, red, black}) {
        const cv::Mat blob = stages::SalientObjectBlob(picture);
        ASSERT_EQ(blob.dims, 4);
        ASSERT_EQ(std::vector<int>(blob.size.p, blob.size.p + 4),
                  (std::vector<int>{1, 3, 320, 320}));
        const cv::Mat expected = ReferenceBlob(picture);
        EXPECT_LE(cv::norm(blob.reshape(1, 1), expected.reshape(1, 1), cv::NORM_INF), 1e-5)
            << picture.size();
    }
}

TEST(SalientObjectNet, SoftMapIsNormalisedAtThePicturesSizeAndFindsTheObject) {
    std::vector<unsigned char> model;
    ASSERT_TRUE(platform::ReadWholeFile(stages::DefaultSaliencyModelPath(), &model))
        << "no model at " << stages::DefaultSaliencyModelPath() << ": run ./scripts/setup";
    stages::SalientObjectNet net;
    std::string whyNot;
    ASSERT_TRUE(net.Load(model, &whyNot)) << whyNot;
    cv::Mat disc;
    const cv::Mat picture = stage_fixtures::DiscOnTexture({150, 140}, 60, &disc);
    const cv::Mat map = net.SoftMap(picture);
    ASSERT_EQ(map.type(), CV_32FC1);
    ASSERT_EQ(map.size(), picture.size());
    double low = 0, high = 0;
    cv::minMaxLoc(map, &low, &high);
    EXPECT_GE(low, 0);
    EXPECT_LE(high, 1);
    EXPECT_GT(high - low, 0.9);
    EXPECT_GT(cv::mean(map, disc)[0], 3 * cv::mean(map, ~disc)[0]);

    std::string damaged;
    EXPECT_FALSE(stages::SalientObjectNet().Load(
        std::vector<unsigned char>(model.begin(), model.begin() + model.size() / 2), &damaged));
    EXPECT_FALSE(damaged.empty());
}

TEST(SaliencySeed, LargestRegionAboveTheThresholdWithHolesFilled) {
    // Two squares at 200 that meet at one corner, a larger one at 128 with a
    // hole, and a faint wash at 127 over the rest.
    cv::Mat map(60, 90, CV_8UC1, cv::Scalar(127));
    map(cv::Rect(2, 2, 10, 10)).setTo(200);
    map(cv::Rect(12, 12, 10, 10)).setTo(200);
    map(cv::Rect(40, 10, 16, 16)).setTo(128);
    map(cv::Rect(46, 16, 4, 4)).setTo(0);
    const cv::Mat diagonalPair = cv::Mat::zeros(map.size(), CV_8UC1);
    diagonalPair(cv::Rect(2, 2, 10, 10)).setTo(255);
    diagonalPair(cv::Rect(12, 12, 10, 10)).setTo(255);
    cv::Mat square = cv::Mat::zeros(map.size(), CV_8UC1);
    square(cv::Rect(40, 10, 16, 16)).setTo(255);
    cv::Mat squareWithHole = square.clone();
    squareWithHole(cv::Rect(46, 16, 4, 4)).setTo(0);

    struct Case {
        const char* what;
        stages::SeedParameters parameters;
        cv::Mat expected;
    };
    const std::vector<Case> cases = {
        {"8-connected: the two squares are one region", {0.6, 8, true}, diagonalPair},
        {"4-connected: the larger square (256 of 240 with its hole)", {0.5, 4, true}, square},
        {"the hole stays open when asked", {0.5, 4, false}, squareWithHole},
        {"threshold 0.5 of 255 takes 128 and leaves 127", {0.5, 8, true}, square},
        {"nothing reaches the threshold", {0.9, 8, true}, cv::Mat::zeros(map.size(), CV_8UC1)},
    };
    for (const Case& c : cases) {
        const cv::Mat seed = stages::SeedFromMap(map, c.parameters);
        ASSERT_EQ(seed.type(), CV_8UC1) << c.what;
        EXPECT_EQ(cv::countNonZero(seed != c.expected), 0) << c.what;
    }
}

TEST(SaliencySeed, HoleOpenOnlyAtACornerIsFilledFor8ConnectedRegions) {
    // A ring whose gap is a single diagonal step: 8-connected it is closed,
    // and the background inside reaches the outside only across that step.
    cv::Mat map = cv::Mat::zeros(20, 20, CV_8UC1);
    cv::rectangle(map, cv::Rect(4, 4, 10, 10), 255, 1);
    map.at<uchar>(4, 4) = 0;  // the corner gone: still closed diagonally
    cv::Mat inside = cv::Mat::zeros(map.size(), CV_8UC1);
    inside(cv::Rect(5, 5, 8, 8)).setTo(255);
    EXPECT_EQ(cv::countNonZero(stages::SeedFromMap(map) & inside), 64);
    EXPECT_EQ(cv::countNonZero(stages::SeedFromMap(map, {0.5, 4, true}) & inside), 0);
}

// Saliencer's operator new: a block of a page or more starts on a cache line,
// whatever was allocated before it, in each form the library uses.
TEST(CacheLineBlocks, LargeBlocksStartOnACacheLine) {
    std::vector<char*> small;
    for (std::size_t odd = 1; odd <= 97; odd += 16) small.push_back(new char[odd]);
    for (std::size_t size : {4096u, 4100u, 65536u + 8u, 300000u, 5u << 20}) {
        char* block = new char[size];
        block[size - 1] = 1;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u) << size;
        delete[] block;
        std::vector<float> row(size / sizeof(float));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(row.data()) % 64, 0u) << size;
        void* quiet = ::operator new(size, std::nothrow);
        ASSERT_NE(quiet, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(quiet) % 64, 0u) << size;
        ::operator delete(quiet, std::nothrow);
    }
    for (char* block : small) delete[] block;
}

}  // namespace
