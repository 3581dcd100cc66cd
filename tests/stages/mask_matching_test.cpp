// The record file of the mask matching and its skip rule, worked in-process.
#include "stages/mask_matching.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "tests/stages/stage_fixtures.h"
#include "tests/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

TEST(ContourRecords, FingerprintIsSixtyFourBitFnv1a) {
    EXPECT_EQ(stages::Fingerprint({}), "cbf29ce484222325");
    EXPECT_EQ(stages::Fingerprint({'a'}), "af63dc4c8601ec8c");
}

TEST(ContourRecords, LinesReadBackFromTheRightAndTheLastRecordCounts) {
    const std::string text = stages::ContourRecord("aM.jpg", 0.12345, "00000000000000a1", true) +
                             stages::ContourRecord("x,yM.jpg", 1, "00000000000000b2", false) +
                             "no commas here\n" +
                             stages::ContourRecord("aM.jpg", 0.5, "00000000000000c3", false) +
                             "cut,0.1";  // the last line of a run cut off mid-write
    EXPECT_EQ(text.substr(0, 45), "mask,score,fingerprint\naM.jpg,0.1235,00000000");
    const std::map<std::string, std::string> expected = {
        {"mask", "fingerprint"},  // the header names no mask file
        {"aM.jpg", "00000000000000c3"},
        {"x,yM.jpg", "00000000000000b2"},
    };
    EXPECT_EQ(stages::ParseContourRecords(text), expected);
}

// A working directory with one square mask and a triangle as the template.
class MaskMatchingRun : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(w / "Regions");
        cv::imwrite(
            w / "shape.png",
            stage_fixtures::PolygonMask({120, 100}, stage_fixtures::Triangle({10, 10}, 90, 60, 0)));
        cv::Mat square = cv::Mat::zeros(300, 400, CV_8U);
        square(cv::Rect(120, 80, 150, 150)).setTo(255);
        cv::imwrite(w / "Regions/aM.jpg", square);
    }
    // One run of the matching: started afresh, so that it reads the records.
    void Match() {
        stages::MaskMatching matching;
        ASSERT_TRUE(matching.Start(w / "shape.png", w.path(), "0.5", "0.5"));
        EXPECT_EQ(stages::MaskMatching::MaskPattern(w.path()), w.path() + "\\Regions\\*M.jpg");
        testing::internal::CaptureStdout();
        matching.MatchMask({"aM.jpg", w.path() + "\\Regions\\aM.jpg"});
        progress = testing::internal::GetCapturedStdout();
    }
    ScratchDir w;
    std::string progress;
};

TEST_F(MaskMatchingRun, AMaskIsSkippedWhileItsFileHoldsTheRecordedBytes) {
    Match();
    EXPECT_NE(progress.find("Contour: "), std::string::npos);
    const std::string matched = ReadFile(w / "Regions/aM.jpg");
    const std::string records = ReadFile(w / "Contours.csv");
    const std::vector<unsigned char> bytes(matched.begin(), matched.end());
    EXPECT_EQ(records.substr(0, 30), "mask,score,fingerprint\naM.jpg,");
    EXPECT_EQ(records.substr(records.size() - 18), "," + stages::Fingerprint(bytes) + "\n");

    Match();
    EXPECT_EQ(progress, "");
    EXPECT_EQ(ReadFile(w / "Contours.csv"), records);
    EXPECT_EQ(ReadFile(w / "Regions/aM.jpg"), matched);

    // A run cut off between the record and the mask's replacement leaves a
    // record that does not fit the file: the mask is matched again.
    WriteFile(w / "Contours.csv", records + "aM.jpg,0.5000,0123456789abcdef\n");
    Match();
    EXPECT_NE(progress.find("Contour: "), std::string::npos);
    EXPECT_EQ(
        ReadFile(w / "Contours.csv").find(records + "aM.jpg,0.5000,0123456789abcdef\naM.jpg,"), 0u);
}

TEST_F(MaskMatchingRun, AMaskWhoseRecordCannotBeWrittenIsLeftAsItIs) {
    std::filesystem::create_directories(w / "Contours.csv");  // a folder where the records go
    const std::string before = ReadFile(w / "Regions/aM.jpg");
    testing::internal::CaptureStderr();
    Match();
    const std::string problems = testing::internal::GetCapturedStderr();
    EXPECT_NE(problems.find("Can't write record to " + w.path() + "\\Contours.csv"),
              std::string::npos)
        << problems;
    EXPECT_EQ(ReadFile(w / "Regions/aM.jpg"), before);  // no record, no rewrite
}

}  // namespace
