// The record file of the mask matching and its skip rule, worked in-process.
#include "matching/mask_matching.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "tests/stage_fixtures.h"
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
    const stages::ContourRecordEntry a1{"00000000000000a1", "-"}, b2{"00000000000000b2", "p1"},
        c3{"00000000000000c3", "p2"};
    const std::string text =
        stages::ContourRecord("aM.jpg", 0.12345, a1, true) +
        stages::ContourRecord("x,yM.jpg", 1, b2, false) + "no commas here\n" + "two,commas,only\n" +
        // a record of before partitions were recorded
        "old,oneM.jpg,0.2500,00000000000000d4\n" + stages::ContourRecord("aM.jpg", 0.5, c3, false) +
        "cut,0.1";  // the last line of a run cut off mid-write
    EXPECT_EQ(text.substr(0, 55), "mask,score,fingerprint,partition\naM.jpg,0.1235,00000000");
    const std::map<std::string, stages::ContourRecordEntry> expected = {
        {"aM.jpg", c3},
        {"x,yM.jpg", b2},
        {"old,oneM.jpg", {"00000000000000d4", ""}},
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
    EXPECT_EQ(records.substr(0, 40), "mask,score,fingerprint,partition\naM.jpg,");
    EXPECT_EQ(records.substr(records.size() - 20), "," + stages::Fingerprint(bytes) + ",-\n");

    Match();
    EXPECT_EQ(progress, "");
    EXPECT_EQ(ReadFile(w / "Contours.csv"), records);
    EXPECT_EQ(ReadFile(w / "Regions/aM.jpg"), matched);

    // A run cut off between the record and the mask's replacement leaves a
    // record that does not fit the file: the mask is matched again.
    WriteFile(w / "Contours.csv", records + "aM.jpg,0.5000,0123456789abcdef,-\n");
    Match();
    EXPECT_NE(progress.find("Contour: "), std::string::npos);
    EXPECT_EQ(
        ReadFile(w / "Contours.csv").find(records + "aM.jpg,0.5000,0123456789abcdef,-\naM.jpg,"),
        0u);
}

// A mask matched before its partition was there (a run cut short in the
// partition stage) is matched again once the partition is made, from the
// region as found: the result is the one a run with the partition from the
// start gives. And a record file left empty gets its header back.
TEST_F(MaskMatchingRun, AMaskMatchedWithoutItsPartitionIsMatchedAgainFromTheRegionAsFound) {
    WriteFile(w / "Contours.csv", "");
    Match();
    EXPECT_EQ(ReadFile(w / "Contours.csv").find("mask,score,fingerprint,partition\n"), 0u);
    const std::string unsnapped = ReadFile(w / "Regions/aM.jpg");
    // A partition with a region around the square: the snap gives it wholly to the mask.
    cv::Mat labels(300, 400, CV_16U, cv::Scalar(1));
    labels(cv::Rect(100, 60, 200, 200)).setTo(2);
    std::filesystem::create_directories(w / "Segment");
    ASSERT_TRUE(cv::imwrite(w / "Segment/a.png", labels));
    Match();
    EXPECT_NE(progress.find("Contour: "), std::string::npos);
    const std::string late = ReadFile(w / "Regions/aM.jpg");
    EXPECT_NE(late, unsnapped);
    Match();
    EXPECT_EQ(progress, "");  // matched against this partition already

    ScratchDir clean;
    std::filesystem::copy(w / "shape.png", clean / "shape.png");
    std::filesystem::create_directories(clean / "Regions");
    std::filesystem::copy(w / "Regions/.aM.jpg.found", clean / "Regions/aM.jpg");
    std::filesystem::create_directories(clean / "Segment");
    std::filesystem::copy(w / "Segment/a.png", clean / "Segment/a.png");
    stages::MaskMatching matching;
    ASSERT_TRUE(matching.Start(clean / "shape.png", clean.path(), "0.5", "0.5"));
    testing::internal::CaptureStdout();
    matching.MatchMask({"aM.jpg", clean.path() + "\\Regions\\aM.jpg"});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(clean / "Regions/aM.jpg"), late);
}

// A record file of before partitions were recorded: its matched masks stay as
// they are (there is no region as found to match them again from).
TEST_F(MaskMatchingRun, AMaskMatchedByAnOlderMatchingIsLeftAsItIs) {
    const std::string mask = ReadFile(w / "Regions/aM.jpg");
    const std::string old = "mask,score,fingerprint\naM.jpg,0.5000," +
                            stages::Fingerprint({mask.begin(), mask.end()}) + "\n";
    WriteFile(w / "Contours.csv", old);
    Match();
    EXPECT_EQ(progress, "");
    EXPECT_EQ(ReadFile(w / "Regions/aM.jpg"), mask);
    EXPECT_EQ(ReadFile(w / "Contours.csv"), old);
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
