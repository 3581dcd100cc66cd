#include "platform/plain_image_codecs.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "tests/jpeg_of_kind.h"

namespace {

// Grey and colour pictures of odd and flat kinds, a grain that JPEG cannot
// keep among them.
std::vector<cv::Mat> Pictures() {
    // The fixed seed gives the same pictures in every run, so a mismatch can be repeated.
    cv::RNG random(7);
    cv::Mat grain(23, 37, CV_8UC1), colour(48, 64, CV_8UC3), smooth(40, 56, CV_8UC3);
    random.fill(grain, cv::RNG::UNIFORM, 0, 256);
    random.fill(colour, cv::RNG::NORMAL, 128, 40);
    // The largest values are 4 * 55 = 220 and 6 * 39 = 234, so the casts to uchar never wrap and
    // the gradient stays smooth.
    for (int y = 0; y < smooth.rows; ++y)
        for (int x = 0; x < smooth.cols; ++x)
            smooth.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(4 * x), static_cast<uchar>(6 * y), 90);
    // The order matters: the second test takes index 2, the noisy colour picture.
    return {cv::Mat(1, 1, CV_8UC1, cv::Scalar(200)),
            grain,
            colour,
            smooth,
            cv::Mat(16, 24, CV_8UC1, cv::Scalar(0)),
            cv::Mat(17, 9, CV_8UC3, cv::Scalar(255, 255, 255))};
}

TEST(PlainImageCodecs, EncodeAndDecodeAsTheImageLibraryDoes) {
    for (const cv::Mat& picture : Pictures()) {
        SCOPED_TRACE(std::to_string(picture.cols) + "x" + std::to_string(picture.rows) + "x" +
                     std::to_string(picture.channels()));
        std::vector<unsigned char> library, plain;
        ASSERT_TRUE(cv::imencode(".png", picture, library));
        ASSERT_TRUE(platform::EncodePlainPng(picture, &plain));
        EXPECT_EQ(plain, library);
        ASSERT_TRUE(cv::imencode(".jpg", picture, library));
        ASSERT_TRUE(platform::EncodePlainJpeg(picture, &plain));
        EXPECT_EQ(plain, library);
        for (const int channels : {3, 1}) {
            const cv::Mat decoded = platform::DecodePlainJpeg(library, channels);
            const cv::Mat expected =
                cv::imdecode(library, channels == 3 ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
            ASSERT_EQ(decoded.size(), expected.size());
            ASSERT_EQ(decoded.type(), CV_8UC(channels));
            EXPECT_EQ(cv::norm(decoded, expected, cv::NORM_INF), 0);
        }
    }
    // The grey PNG as the library reads it; any other PNG is left to it.
    for (const cv::Mat& picture : Pictures()) {
        std::vector<unsigned char> png;
        ASSERT_TRUE(platform::EncodePlainPng(picture, &png));
        const cv::Mat decoded = platform::DecodePlainGreyPng(png);
        if (picture.channels() != 1) {
            EXPECT_TRUE(decoded.empty());
            continue;
        }
        ASSERT_EQ(decoded.size(), picture.size());
        EXPECT_EQ(cv::norm(decoded, cv::imdecode(png, cv::IMREAD_GRAYSCALE), cv::NORM_INF), 0);
        EXPECT_TRUE(platform::DecodePlainGreyPng({png.begin(), png.end() - 20}).empty());
    }
    // 16-bit labels, as the partition writes them, byte for byte as the library.
    cv::Mat labels(23, 31, CV_16UC1);
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x)
            labels.at<uint16_t>(y, x) = static_cast<uint16_t>(1 + x / 5 + 300 * (y / 4));
    std::vector<unsigned char> library, bytes;
    ASSERT_TRUE(cv::imencode(".png", labels, library));
    ASSERT_TRUE(platform::EncodePlainPng(labels, &bytes));
    EXPECT_EQ(bytes, library);
    // Neither codec takes what it does not write the same way.
    EXPECT_FALSE(platform::EncodePlainPng(cv::Mat(4, 4, CV_16UC3, cv::Scalar(9)), &bytes));
    EXPECT_FALSE(platform::EncodePlainJpeg(cv::Mat(4, 4, CV_8UC4, cv::Scalar(9)), &bytes));
    EXPECT_FALSE(platform::EncodePlainJpeg(cv::Mat(), &bytes));
}

// A colour PNG, with an alpha or without, as the library reads it in colour
// and unchanged, into a picture whose rows held something else; others are
// left to the library.
TEST(PlainImageCodecs, ColourPngsAndTheirAlphaAsTheLibraryReadsThem) {
    cv::Mat bgra(45, 67, CV_8UC4);
    cv::RNG(11).fill(bgra, cv::RNG::UNIFORM, 0, 256);
    cv::Mat bgr, rgb16;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    bgr.convertTo(rgb16, CV_16U, 257);
    for (const cv::Mat& picture : {bgra, bgr}) {
        SCOPED_TRACE(picture.channels());
        std::vector<unsigned char> png;
        ASSERT_TRUE(cv::imencode(".png", picture, png));
        cv::Mat decoded(picture.size(), CV_8UC3, cv::Scalar::all(5)), alpha(3, 3, CV_8U);
        const unsigned char* place = decoded.data;
        ASSERT_TRUE(platform::DecodePlainColourPngInto(png, &decoded, &alpha));
        EXPECT_EQ(decoded.data, place);
        EXPECT_EQ(cv::norm(decoded, cv::imdecode(png, cv::IMREAD_COLOR), cv::NORM_INF), 0);
        const cv::Mat unchanged = cv::imdecode(png, cv::IMREAD_UNCHANGED);
        if (unchanged.channels() != 4) {
            EXPECT_TRUE(alpha.empty());
            continue;
        }
        cv::Mat expected;
        cv::extractChannel(unchanged, expected, 3);
        ASSERT_EQ(alpha.size(), picture.size());
        EXPECT_EQ(cv::norm(alpha, expected, cv::NORM_INF), 0);
    }
    for (const cv::Mat& other : {Pictures()[1], rgb16}) {
        std::vector<unsigned char> png;
        ASSERT_TRUE(cv::imencode(".png", other, png));
        cv::Mat decoded, alpha;
        EXPECT_FALSE(platform::DecodePlainColourPngInto(png, &decoded, &alpha)) << other.depth();
    }
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", bgr, jpeg));
    cv::Mat decoded, alpha;
    EXPECT_FALSE(platform::DecodePlainColourPngInto(jpeg, &decoded, &alpha));
}

TEST(PlainImageCodecs, LeavesEveryOtherFileToTheImageLibrary) {
    std::vector<unsigned char> png, jpeg;
    ASSERT_TRUE(cv::imencode(".png", Pictures()[2], png));
    ASSERT_TRUE(cv::imencode(".jpg", Pictures()[2], jpeg));
    // An Exif segment after the start of the picture: its orientation could turn it.
    std::vector<unsigned char> exif(jpeg.begin(), jpeg.begin() + 2);
    const unsigned char segment[] = {0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0,
                                     0,    'M',  'M',  0,    42,  0,   0,   0,   8};
    exif.insert(exif.end(), std::begin(segment), std::end(segment));
    exif.insert(exif.end(), jpeg.begin() + 2, jpeg.end());
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty", {}},
        {"png", png},
        {"exif", exif},
        {"header only", std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + 300)},
        {"text", std::vector<unsigned char>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}},
    };
    for (const auto& c : cases)
        for (const int channels : {3, 1})
            EXPECT_TRUE(platform::DecodePlainJpeg(c.bytes, channels).empty()) << c.name;
}

// The JPEG with an Exif segment after the start of the picture whose first
// directory holds the given entries (tag, type, count, value; big-endian).
std::vector<unsigned char> WithExif(const std::vector<unsigned char>& jpeg,
                                    const std::vector<std::vector<unsigned>>& entries) {
    std::vector<unsigned char> tiff = {'M', 'M', 0, 42, 0,
                                       0,   0,   8, 0,  static_cast<unsigned char>(entries.size())};
    for (const std::vector<unsigned>& e : entries) {
        const unsigned char entry[12] = {static_cast<unsigned char>(e[0] >> 8),
                                         static_cast<unsigned char>(e[0]),
                                         0,
                                         static_cast<unsigned char>(e[1]),
                                         0,
                                         0,
                                         0,
                                         static_cast<unsigned char>(e[2]),
                                         static_cast<unsigned char>(e[3] >> 8),
                                         static_cast<unsigned char>(e[3]),
                                         0,
                                         0};
        tiff.insert(tiff.end(), entry, entry + 12);
    }
    tiff.insert(tiff.end(), {0, 0, 0, 0});  // no next directory
    const size_t length = 2 + 6 + tiff.size();
    std::vector<unsigned char> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), {0xFF, 0xE1, static_cast<unsigned char>(length >> 8),
                           static_cast<unsigned char>(length), 'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A picture shown turned is turned upright as the library turns it, each of
// the eight ways, whatever APP1 segments follow the one it reads; Exif that is
// not read plainly is left to the library.
TEST(PlainImageCodecs, ExifOrientationIsAppliedAsTheLibraryAppliesIt) {
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", Pictures()[3], jpeg));  // 56 x 40, no symmetry
    struct Case {
        std::string name;
        std::vector<std::vector<unsigned>> entries;
        bool plain;
    };
    std::vector<Case> cases = {
        {"no orientation", {{0x010F, 2, 4, 0}}, true},
        {"an orientation past the eight", {{0x0112, 3, 1, 9}}, false},
        {"orientation as a long", {{0x0112, 4, 1, 1}}, false},
        {"two orientations", {{0x0112, 3, 1, 1}, {0x0112, 3, 1, 1}}, false},
    };
    for (unsigned o = 1; o <= 8; ++o)
        cases.push_back(
            {"orientation " + std::to_string(o), {{0x010F, 2, 4, 0}, {0x0112, 3, 1, o}}, true});
    // The library reads the first APP1 segment alone, XMP among them.
    const std::string xmpText = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    const std::vector<unsigned char> xmp = {0xFF, 0xE1, 0,
                                            static_cast<unsigned char>(xmpText.size() + 2)};
    const auto withXmp = [&](std::vector<unsigned char> bytes, size_t at) {
        bytes.insert(bytes.begin() + at, xmp.begin(), xmp.end());
        bytes.insert(bytes.begin() + at + 4, xmpText.begin(), xmpText.end());
        return bytes;
    };
    const std::vector<unsigned char> turned = WithExif(jpeg, {{0x0112, 3, 1, 6}});
    const std::vector<unsigned char> lying = WithExif(jpeg, {{0x0112, 3, 1, 9}});
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        bool plain;
    } segments[] = {
        {"Exif, then XMP", withXmp(turned, turned.size() - jpeg.size() + 2), true},
        {"XMP, then Exif", withXmp(turned, 2), true},
        {"XMP only", withXmp(jpeg, 2), true},
        {"Exif not read plainly, then XMP", withXmp(lying, lying.size() - jpeg.size() + 2), false},
        {"Exif, then Exif", WithExif(turned, {{0x0112, 3, 1, 3}}), true},
    };
    for (const auto& c : segments) {
        SCOPED_TRACE(c.name);
        const cv::Mat decoded = platform::DecodePlainJpeg(c.bytes);
        ASSERT_EQ(decoded.empty(), !c.plain);
        if (!c.plain) continue;
        const cv::Mat expected = cv::imdecode(c.bytes, cv::IMREAD_COLOR);
        ASSERT_EQ(decoded.size(), expected.size());
        EXPECT_EQ(cv::norm(decoded, expected, cv::NORM_INF), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> bytes = WithExif(jpeg, c.entries);
        for (const int channels : {3, 1}) {
            const cv::Mat decoded = platform::DecodePlainJpeg(bytes, channels);
            ASSERT_EQ(decoded.empty(), !c.plain);
            if (!c.plain) continue;
            const cv::Mat expected =
                cv::imdecode(bytes, channels == 3 ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
            ASSERT_EQ(decoded.size(), expected.size());
            EXPECT_EQ(cv::norm(decoded, expected, cv::NORM_INF), 0);
        }
    }
}

// A JPEG of many scans is held whole by the decoder as its coefficients, which
// it gives back as the rows are made: every row still comes out as the library
// decodes it, into a picture whose rows held something else, in colour and in
// grey (the chroma's coefficients then not read). The caller hears of it, and
// of a picture decoded turned, before the memory is taken, and of nothing else.
TEST(PlainImageCodecs, PicturesOfManyScansAreDecodedAsTheLibraryDecodesThem) {
    // Wide enough that a row of blocks spans pages; sizes of no whole block.
    cv::Mat photo(531, 1203, CV_8UC3);
    cv::RNG(3).fill(photo, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(photo, photo, cv::Size(0, 0), 2);
    std::vector<unsigned char> baseline;
    ASSERT_TRUE(cv::imencode(".jpg", photo, baseline));
    using testing_support::FullChroma;
    using testing_support::JpegOfKind;
    using testing_support::Progressive;
    const auto kind = [&](const std::function<void(jpeg_compress_struct*)>& settings) {
        return JpegOfKind(photo, JCS_EXT_BGR, 90, settings);
    };
    jpeg_scan_info scans[3];
    for (int c = 0; c < 3; ++c) scans[c] = {1, {c}, 0, 63, 0, 0};
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        bool besideCalled;
    } cases[] = {
        {"baseline", baseline, false},
        {"progressive", kind(Progressive), true},
        {"progressive 4:4:4", kind([](jpeg_compress_struct* info) {
             FullChroma(info);
             Progressive(info);
         }),
         true},
        {"a scan for each component", kind([&](jpeg_compress_struct* info) {
             info->scan_info = scans;
             info->num_scans = 3;
         }),
         true},
        {"baseline 4:4:4", kind(FullChroma), false},
        {"turned", WithExif(baseline, {{0x0112, 3, 1, 6}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int channels : {3, 1}) {
            const cv::Mat expected =
                cv::imdecode(c.bytes, channels == 3 ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
            cv::Mat picture(expected.size(), expected.type(), cv::Scalar::all(77));
            const unsigned char* place = picture.data;
            int besideCalls = 0;
            ASSERT_TRUE(
                platform::DecodePlainJpegInto(c.bytes, &picture, channels, [&] { ++besideCalls; }));
            EXPECT_EQ(picture.data, place);
            EXPECT_EQ(besideCalls, c.besideCalled ? 1 : 0);
            EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0);
        }
    }
}

}  // namespace
