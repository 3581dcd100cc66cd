// The cut-out's encoding: the files decode to the photograph with its alpha,
// for every format, filter and option, and a cut-out made band by band with
// the photograph inside the encoder's buffer is the one made of whole pictures.
#include "cutout/cutout_encoder.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "cutout/banded_cutout.h"
#include "cutout/cut_out.h"

namespace {

cv::Mat Noise(cv::Size size, int type, unsigned seed) {
    cv::Mat image(size, type);
    cv::theRNG().state = seed;
    cv::randu(image, 0, 256);
    return image;
}

cv::Mat Decoded(const CutoutEncoder& encoder) {
    const cv::Mat bytes(1, static_cast<int>(encoder.FileSize()), CV_8U,
                        const_cast<unsigned char*>(encoder.FileBytes()));
    return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

// What the file should decode to: blue, green, red, alpha, the colour 0 where
// the alpha is 0 if asked.
cv::Mat Expected(const cv::Mat& photo, const cv::Mat& alpha, bool clear) {
    cv::Mat bgra = WithAlpha(photo, alpha);
    if (clear) bgra.setTo(cv::Scalar::all(0), alpha == 0);
    return bgra;
}

TEST(CutoutEncoder, FilesDecodeToThePhotographAndItsAlpha) {
    const cv::Size size(37, 23);  // odd sizes; rows given in two uneven parts
    const cv::Mat photo = Noise(size, CV_8UC3, 1);
    cv::Mat alpha = Noise(size, CV_8UC1, 2);
    alpha.colRange(0, 9) = 0;
    alpha.rowRange(15, 23) = 255;
    const struct {
        CutoutFormat format;
        PngFilter filter;
        bool clear;
    } cases[] = {
        {CutoutFormat::Png, PngFilter::Up, false},   {CutoutFormat::Png, PngFilter::Sub, false},
        {CutoutFormat::Png, PngFilter::None, false}, {CutoutFormat::Png, PngFilter::Up, true},
        {CutoutFormat::WebP, PngFilter::Up, false},  {CutoutFormat::WebP, PngFilter::Up, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(c.format) << " filter "
                                        << static_cast<int>(c.filter) << " clear " << c.clear);
        CutoutOptions options;
        options.format = c.format;
        options.pngFilter = c.filter;
        options.clearUnderTransparent = c.clear;
        CutoutEncoder encoder(size, options);
        encoder.AddRows(photo.rowRange(0, 10), alpha.rowRange(0, 10));
        encoder.AddRows(photo.rowRange(10, 23), alpha.rowRange(10, 23));
        ASSERT_TRUE(encoder.Finish());
        const cv::Mat decoded = Decoded(encoder);
        ASSERT_EQ(decoded.type(), CV_8UC4);
        ASSERT_EQ(decoded.size(), size);
        EXPECT_EQ(cv::norm(decoded, Expected(photo, alpha, c.clear), cv::NORM_INF), 0);
    }
}

// A photograph wider than the widest piece the filter takes and several bands
// high, a kept box short of every edge, edges across the whole width: its
// rows are overwritten in the buffer while the later bands are made.
TEST(CutoutEncoder, BandedCutoutInTheBufferIsTheWholePicturesOne) {
    const cv::Size size(2300, 420);
    const cv::Rect kept(17, 11, 2270, 398);
    cv::Mat photo = Noise(size, CV_8UC3, 3);
    cv::GaussianBlur(photo, photo, cv::Size(0, 0), 3);
    cv::Mat mask = cv::Mat::zeros(40, 227, CV_8U);  // scaled 10 times
    std::mt19937 rng(5);
    for (int i = 0; i < 60; ++i)
        cv::circle(mask, cv::Point(rng() % 227, rng() % 40), 2 + rng() % 5, 255, cv::FILLED);
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear);
        CutoutOptions options;
        options.clearUnderTransparent = clear;
        CutoutEncoder encoder(size, options);
        cv::Mat place = encoder.PhotoPlace();
        photo.copyTo(place);
        ASSERT_TRUE(EncodeCutout(place, mask, kept, EdgeMode::Guided, encoder));
        const cv::Mat expected =
            Expected(photo, CutoutAlpha(photo, mask, kept, EdgeMode::Guided), clear);
        EXPECT_EQ(cv::norm(Decoded(encoder), expected, cv::NORM_INF), 0);
    }
}

}  // namespace
