// The per-image work of the saliency cut and the partition, in-process: which
// outputs an image gets from the state its outputs are in.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "stages/partition_file.h"
#include "stages/saliency_cut.h"
#include "tests/stages/stage_fixtures.h"
#include "tests/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

class StageInputs : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(w / "NormorlizedImages");
        cv::imwrite(w / "NormorlizedImages/a.jpg", stage_fixtures::DiscOnTexture({150, 140}, 60));
    }
    platform::FoundFile Image() const { return {"a.jpg", w.path() + "\\NormorlizedImages\\a.jpg"}; }
    ScratchDir w;
    stages::SalientObjectFinder finder{stages::DefaultSaliencyModelPath()};
};

TEST_F(StageInputs, SaliencyCutWritesWhatIsMissingAndNeverReplacesAMask) {
    struct Case {
        bool mask, map;        // outputs there before
        bool cut;              // progress reported
        bool maskNew, mapNew;  // written by the cut
    };
    const std::vector<Case> cases = {
        {false, false, true, true, true},
        {true, false, true, false, true},  // cut off between the two saves
        {false, true, true, true, true},   // a map alone is no finished image
        {true, true, false, false, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(w / "Regions");
        std::filesystem::remove_all(w / "Saliency");
        std::filesystem::create_directories(w / "Regions");
        std::filesystem::create_directories(w / "Saliency");
        if (c.mask) WriteFile(w / "Regions/aM.jpg", "kept");
        if (c.map) WriteFile(w / "Saliency/a.png", "kept");
        testing::internal::CaptureStdout();
        stages::CutImage(w.path(), Image(), finder);
        const std::string progress = testing::internal::GetCapturedStdout();
        const std::string label = std::to_string(c.mask) + std::to_string(c.map);
        EXPECT_EQ(progress == "Saliency: " + Image().filePath + "\n", c.cut) << label << progress;
        EXPECT_EQ(ReadFile(w / "Regions/aM.jpg") != "kept", c.maskNew) << label;
        EXPECT_EQ(ReadFile(w / "Saliency/a.png") != "kept", c.mapNew) << label;
        EXPECT_EQ(cv::imread(w / "Regions/aM.jpg").empty(), !c.maskNew) << label;
        EXPECT_EQ(cv::imread(w / "Saliency/a.png").empty(), !c.mapNew) << label;
    }
}

TEST_F(StageInputs, FailedSavesAreReportedAndLeaveNoOutput) {
    // No Regions folder: the mask's save fails, and without a mask no map is made.
    std::filesystem::create_directories(w / "Saliency");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    stages::CutImage(w.path(), Image(), finder);
    stages::PartitionFile(w.path() + "\\Segment", Image());
    testing::internal::GetCapturedStdout();
    const std::string problems = testing::internal::GetCapturedStderr();
    EXPECT_EQ(problems, "Can't save output file: " + w.path() + "\\Regions\\aM.jpg\n" +
                            "Can't save output file: " + w.path() + "\\Segment\\a.png\n");
    EXPECT_EQ(testing_support::ListDir(w.path()),
              (std::vector<std::string>{"NormorlizedImages", "Saliency"}));
    EXPECT_TRUE(testing_support::ListDir(w / "Saliency").empty());
}

TEST_F(StageInputs, PartitionWritesSixteenBitLabelsOnceAndSkipsAnExistingFile) {
    std::filesystem::create_directories(w / "Segment");
    testing::internal::CaptureStdout();
    stages::PartitionFile(w.path() + "\\Segment", Image());
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // rest of the progress line open.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Partition: " + Image().filePath, 0),
              0u);
    // IMREAD_UNCHANGED is needed, because the default flag converts to 8-bit colour and would hide
    // the stored depth.
    EXPECT_EQ(cv::imread(w / "Segment/a.png", cv::IMREAD_UNCHANGED).type(), CV_16UC1);

    WriteFile(w / "Segment/a.png", "done before");
    testing::internal::CaptureStdout();
    stages::PartitionFile(w.path() + "\\Segment", Image());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReadFile(w / "Segment/a.png"), "done before");
}

}  // namespace
