/*
 * Checks how the platform layer loads pictures, using files that each test builds in memory and
 * writes to a scratch folder. Loads that should succeed are compared pixel by pixel with OpenCV's
 * own reader. Loads that should fail are made by cutting encoded bytes short or by rewriting only
 * the size in a header, so no huge picture is ever allocated here. Error output is captured around
 * the loads that must stay silent, because a decoder can print on its own while still returning
 * normally.
 */
#include "platform/image_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <thread>

#include "tests/test_support.h"

namespace {

TEST(PrepareImageLibrary, ParallelLoopsRunOnTheCallingThread) {
    platform::PrepareImageLibrary();
    std::mutex lock;
    std::set<std::thread::id> threads;
    // Slow enough pieces of work that a pool's threads would take some of them.
    cv::parallel_for_(cv::Range(0, 64), [&](const cv::Range&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // If a pool did run the loop, several threads would insert at once; the lock keeps that a
        // clean test failure instead of a data race.
        std::lock_guard<std::mutex> hold(lock);
        threads.insert(std::this_thread::get_id());
    });
    // Equality with a one-element set also fails when the loop body never ran, since the set would
    // then be empty.
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    // A missing file is an empty image, reported by nobody here.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(platform::LoadImage("/nonexistent/quenda.jpg", cv::IMREAD_COLOR).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

namespace {

std::string Bytes(const std::vector<uchar>& v) { return std::string(v.begin(), v.end()); }

// The photograph as the import loads it matches the image library's own colour
// load, turned upright by the same rule for every Exif orientation.
TEST(LoadPhoto, LoadsAsTheImageLibraryDoesUprightForEveryOrientation) {
    testing_support::ScratchDir dir;
    // The sides differ on purpose: orientations 5 to 8 swap them, so a 44 x 30 picture must come
    // out 30 x 44 and a missed turn shows in the size.
    cv::Mat picture(30, 44, CV_8UC3);
    cv::randu(picture, 0, 256);
    std::vector<uchar> jpeg, png;
    ASSERT_TRUE(cv::imencode(".jpg", picture, jpeg));
    ASSERT_TRUE(cv::imencode(".png", picture, png));
    std::vector<std::pair<std::string, std::string>> files = {{"plain.jpg", Bytes(jpeg)},
                                                              {"plain.png", Bytes(png)}};
    for (int orientation = 1; orientation <= 8; ++orientation)
        files.push_back({"turned" + std::to_string(orientation) + ".jpg",
                         testing_support::WithExifOrientation(Bytes(jpeg), orientation)});
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        testing_support::WriteFile(dir / name, bytes);
        const platform::Photo photo = platform::LoadPhoto(dir / name, 1000000);
        ASSERT_EQ(photo.result, platform::Photo::Result::Loaded);
        // With IMREAD_COLOR, imread applies the Exif orientation itself, so it serves as the
        // reference for the turned files too.
        const cv::Mat expected = cv::imread(dir / name, cv::IMREAD_COLOR);
        // Sizes must agree before the norm is taken, because cv::norm throws on matrices of
        // different sizes. A largest difference of 0 then means every channel of every pixel is
        // equal.
        ASSERT_EQ(photo.picture.size(), expected.size());
        EXPECT_EQ(cv::norm(photo.picture, expected, cv::NORM_INF), 0);
    }
}

// The JPEG's frame header with its height and width set to the values given.
std::string Declaring(std::string jpeg, int width, int height) {
    // After the two marker bytes come two of length and one of precision, so height starts at
    // offset 5 and width at 7, high byte first: 30000 is 0x75 0x30. The input must be a baseline
    // JPEG whose first FF C0 pair is its frame header, and each side must fit in 16 bits.
    const size_t sof = jpeg.find("\xFF\xC0");
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height & 0xFF);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

// The 8-byte signature, the chunk length and the chunk type fill the first 16 bytes, so width lies
// at 16 to 19 and height at 20 to 23, high byte first. The chunk's checksum is left as it was and
// no longer matches.
std::string PngDeclaring(std::string png, unsigned width, unsigned height) {
    for (int k = 0; k < 4; ++k) {
        png[16 + k] = static_cast<char>(width >> (24 - 8 * k));
        png[20 + k] = static_cast<char>(height >> (24 - 8 * k));
    }
    return png;
}

std::string Encoded(const char* extension, const cv::Mat& picture,
                    const std::vector<int>& parameters = {}) {
    std::vector<uchar> bytes;
    // A fatal assertion can't be used in a function that returns a value, so a failed encoding is
    // recorded and the test goes on.
    EXPECT_TRUE(cv::imencode(extension, picture, bytes, parameters));
    return Bytes(bytes);
}

// A damaged or huge picture is named for what it is, and nothing the decoder
// says reaches the console; a huge one is refused before its pixels are decoded
// (the 30000 x 30000 pictures here would take 2.7 GB).
TEST(LoadPhoto, DamagedAndHugePicturesAreNamedQuietly) {
    testing_support::ScratchDir dir;
    const std::string chelsea =
        testing_support::ReadFile(std::string(QUENDA_SOURCE_DIR) + "/examples/photos/chelsea.jpg");
    cv::Mat small(40, 60, CV_8UC3);
    cv::randu(small, 0, 256);
    std::vector<uchar> png;
    ASSERT_TRUE(cv::imencode(".png", small, png));
    struct Case {
        const char* name;
        std::string bytes;
        unsigned long long mostPixels;
        platform::Photo::Result result;
        cv::Size declared;
    };
    // Sizes are width by height. The limit is inclusive: chelsea.jpg has 451 * 300 = 135300
    // pixels, which loads at exactly that limit and is refused at 100000. The small picture's 2400
    // pixels exceed 1000 in each format.
    const std::vector<Case> cases = {
        {"truncated.jpg",
         chelsea.substr(0, chelsea.size() / 2),
         200000000ULL,
         platform::Photo::Result::Damaged,
         {}},
        {"huge.jpg",
         Declaring(chelsea, 30000, 30000),
         200000000ULL,
         platform::Photo::Result::TooLarge,
         {30000, 30000}},
        {"huge.png",
         PngDeclaring(Bytes(png), 30000, 30000),
         200000000ULL,
         platform::Photo::Result::TooLarge,
         {30000, 30000}},
        {"over a lower limit.jpg", chelsea, 100000, platform::Photo::Result::TooLarge, {451, 300}},
        {"at the limit.jpg", chelsea, 451 * 300, platform::Photo::Result::Loaded, {}},
        {"truncated.png",
         Bytes(png).substr(0, png.size() / 2),
         200000000ULL,
         platform::Photo::Result::Unreadable,
         {}},
        {"small limit.png", Bytes(png), 1000, platform::Photo::Result::TooLarge, {60, 40}},
        {"small limit.bmp",
         Encoded(".bmp", small),
         1000,
         platform::Photo::Result::TooLarge,
         {60, 40}},
        {"small limit.tif",
         Encoded(".tif", small),
         1000,
         platform::Photo::Result::TooLarge,
         {60, 40}},
        {"small limit.webp",
         Encoded(".webp", small),
         1000,
         platform::Photo::Result::TooLarge,
         {60, 40}},
        {"lossless.webp",
         Encoded(".webp", small, {cv::IMWRITE_WEBP_QUALITY, 101}),
         1000,
         platform::Photo::Result::TooLarge,
         {60, 40}},
        {"text.jpg", "not a picture", 200000000ULL, platform::Photo::Result::Unreadable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::WriteFile(dir / c.name, c.bytes);
        testing::internal::CaptureStderr();
        const platform::Photo photo = platform::LoadPhoto(dir / c.name, c.mostPixels);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(photo.result, c.result);
        // A damaged picture must come back empty too, not half decoded.
        EXPECT_EQ(photo.picture.empty(), c.result != platform::Photo::Result::Loaded);
        if (c.result == platform::Photo::Result::TooLarge) {
            EXPECT_EQ(photo.declared, c.declared);
        }
        if (c.result == platform::Photo::Result::Damaged) {
            // This is the JPEG library's own wording for a file that stops early.
            EXPECT_EQ(photo.problem, "Premature end of JPEG file");
        }
    }
}

// Only a picture with an alpha of its own gives one.
TEST(LoadOwnAlpha, TheAlphaPlaneOfAPictureThatHasOne) {
    testing_support::ScratchDir dir;
    cv::Mat bgra(8, 6, CV_8UC4, cv::Scalar(1, 2, 3, 200));
    bgra.row(0).setTo(cv::Scalar(1, 2, 3, 0));
    ASSERT_TRUE(cv::imwrite(dir / "clear.png", bgra));
    cv::Mat bgra16;
    // Multiplying by 257 repeats the byte in both halves, 200 becoming 51400 or 0xC8C8, so
    // reducing to 8 bits gives 200 again.
    bgra.convertTo(bgra16, CV_16U, 257);
    ASSERT_TRUE(cv::imwrite(dir / "deep.png", bgra16));
    ASSERT_TRUE(cv::imwrite(dir / "opaque.png", cv::Mat(8, 6, CV_8UC3, cv::Scalar(9))));
    for (const char* name : {"clear.png", "deep.png"}) {
        const cv::Mat alpha = platform::LoadOwnAlpha(dir / name);
        // The type is settled first, since at<uchar> is only valid on an 8-bit single-channel
        // matrix that isn't empty.
        ASSERT_EQ(alpha.type(), CV_8UC1) << name;
        EXPECT_EQ(alpha.at<uchar>(0, 0), 0) << name;
        EXPECT_EQ(alpha.at<uchar>(7, 5), 200) << name;
    }
    EXPECT_TRUE(platform::LoadOwnAlpha(dir / "opaque.png").empty());
    EXPECT_TRUE(platform::LoadOwnAlpha(dir / "none.png").empty());
}

}  // namespace
