/*
 * Encodes test pictures in memory, with OpenCV or, for CMYK, with libjpeg, and puts them on disk
 * whole, cut short or under a name that doesn't fit their format. A test walks the table from
 * Corpus, hands each item to MakeInput with a path and a picture, and derives its expectations
 * from the item's loads flag and from LoadedSize. Scene and SceneMask supply pictures and masks
 * that belong together, and IsCompleteImage judges what a program wrote.
 */
#include "tests/hardening/bad_inputs.h"

#include <jpeglib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/jpeg_of_kind.h"
#include "tests/test_support.h"

namespace hardening {

namespace {

std::vector<unsigned char> Encode(const char* extension, const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    cv::imencode(extension, image, bytes);
    return bytes;
}

// Writes at most count bytes: 0 leaves an empty file, and SIZE_MAX stands for the whole buffer,
// because the count is capped at its size.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes, size_t count) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(std::min(count, bytes.size())));
}

// OpenCV writes no CMYK JPEG; libjpeg does.
std::vector<unsigned char> CmykJpeg(const cv::Mat& bgr) {
    cv::Mat cmyk(bgr.size(), CV_8UC4);
    for (int y = 0; y < bgr.rows; ++y) {
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            // Black is what the brightest channel lacks, and it isn't subtracted from the other
            // inks: the BGR pixel (40, 150, 70) becomes C 185, M 105, Y 215, K 105.
            const unsigned char k = 255 - std::max({p[0], p[1], p[2]});
            cmyk.at<cv::Vec4b>(y, x) = cv::Vec4b(255 - p[2], 255 - p[1], 255 - p[0], k);
        }
    }
    return testing_support::JpegOfKind(cmyk, JCS_CMYK, 75);
}

}  // namespace

std::vector<BadInput> Corpus() {
    std::vector<BadInput> items = {
        {"empty", BadInput::Empty, false},
        {"truncated-header", BadInput::TruncatedHeader, false},
        {"truncated-scan", BadInput::TruncatedScan, true},
        {"png-inside", BadInput::PngInside, true},
        {"text", BadInput::Text, false},
        {"grey", BadInput::Grey, true},
        {"cmyk", BadInput::Cmyk, true},
        {"one-pixel", BadInput::OnePixel, true},
        {"deep", BadInput::Deep, true},
        {"folder", BadInput::Folder, false},
        {"with  blanks ", BadInput::GoodPicture, true},
        {"quote's, \"name\"", BadInput::GoodPicture, true},
        {"n\xC3\xB6n-ASCII \xC3\xA9t\xC3\xA9 \xE6\x97\xA5", BadInput::GoodPicture, true},
    };
    return items;
}

// The path is used as given, so PNG bytes land under whatever extension the caller chose.
// WriteBytes creates no folders, so the parent must exist.
void MakeInput(const BadInput& item, const std::string& path, const cv::Mat& picture) {
    const std::vector<unsigned char> jpeg = Encode(".jpg", picture);
    switch (item.kind) {
        case BadInput::Empty:
            WriteBytes(path, jpeg, 0);
            break;
        case BadInput::TruncatedHeader:
            WriteBytes(path, jpeg, 60);
            break;
        case BadInput::TruncatedScan:
            WriteBytes(path, jpeg, jpeg.size() * 2 / 3);
            break;
        case BadInput::PngInside:
            WriteBytes(path, Encode(".png", picture), SIZE_MAX);
            break;
        case BadInput::Text:
            testing_support::WriteFile(path, "This is no picture.\n");
            break;
        case BadInput::Grey: {
            cv::Mat grey;
            cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
            WriteBytes(path, Encode(".jpg", grey), SIZE_MAX);
            break;
        }
        case BadInput::Cmyk:
            WriteBytes(path, CmykJpeg(picture), SIZE_MAX);
            break;
        case BadInput::OnePixel:
            WriteBytes(path,
                       Encode(".jpg", picture(cv::Rect(picture.cols / 2, picture.rows / 2, 1, 1))),
                       SIZE_MAX);
            break;
        case BadInput::Deep: {
            cv::Mat deep;
            // The factor 257 spreads 8 bits over the full 16-bit range: 255 * 257 = 65535.
            picture.convertTo(deep, CV_16UC3, 257);
            WriteBytes(path, Encode(".png", deep), SIZE_MAX);
            break;
        }
        case BadInput::Folder:
            std::filesystem::create_directories(path);
            break;
        case BadInput::GoodPicture:
            WriteBytes(path, jpeg, SIZE_MAX);
            break;
    }
}

cv::Size LoadedSize(const BadInput& item, cv::Size pictureSize) {
    return item.kind == BadInput::OnePixel ? cv::Size(1, 1) : pictureSize;
}

// The seed fixes the noise, so equal arguments give equal pictures and different seeds give
// different ones. At 160 x 120 the disc has radius 40 around (80, 60).
cv::Mat Scene(cv::Size size, int seed) {
    cv::RNG rng(seed);
    cv::Mat scene(size, CV_8UC3);
    rng.fill(scene, cv::RNG::NORMAL, cv::Scalar(40, 150, 70), cv::Scalar(25, 25, 25));
    const int radius = std::min(size.width, size.height) / 3;
    cv::circle(scene, cv::Point(size.width / 2, size.height / 2), radius, cv::Scalar(210, 200, 220),
               cv::FILLED);
    return scene;
}

// The disc is deliberately not the one in Scene: at 160 x 120 it has radius 39 around (82, 61),
// against 40 around (80, 60), so mask and picture agree only roughly.
cv::Mat SceneMask(cv::Size size) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC3);
    const int radius = std::min(size.width, size.height) / 3;
    cv::circle(mask, cv::Point(size.width / 2 + 2, size.height / 2 + 1), radius - 1,
               cv::Scalar(255, 255, 255), cv::FILLED);
    return mask;
}

bool IsCompleteImage(const std::string& path, cv::Size size) {
    // A missing or undecodable file gives an empty image rather than an exception, so both count
    // as incomplete.
    const cv::Mat image = cv::imread(path, cv::IMREAD_UNCHANGED);
    return !image.empty() && image.size() == size;
}

bool PermissionsAreIgnored(const std::string& folder) {
    const std::string probe = folder + "/permission-probe";
    testing_support::WriteFile(probe, "x");
    ::chmod(probe.c_str(), 0);
    // Opening the file is the test itself, as mode 0 stops an ordinary user but not root.
    const bool readable = static_cast<bool>(std::ifstream(probe));
    std::remove(probe.c_str());
    return readable;
}

}  // namespace hardening
