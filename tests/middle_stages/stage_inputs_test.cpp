// The per-image work of the saliency cut and the partition, in-process: which
// outputs an image gets from the state its outputs are in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "partition/partition_file.h"
#include "platform/host_name.h"
#include "saliency/saliency_cut.h"
#include "tests/stage_fixtures.h"
#include "tests/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Calls the saliency cut and the partition as functions on one drawn picture and checks what each
// leaves on disk for a given starting state of its output and claim files. The fixture gives a
// test its own scratch folder with the picture, the record that names it, and the finder that is
// handed to CutImage. A test lays out folders, old outputs or markers, makes the call with the
// console captured, then compares text and files. A started capture has to be read back before the
// same stream is captured again, since gtest allows one at a time.
class StageInputs : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(w / "NormorlizedImages");
        cv::imwrite(w / "NormorlizedImages/a.jpg", stage_fixtures::DiscOnTexture({150, 140}, 60));
    }
    // The path is joined with backslashes although the picture was saved through forward slashes;
    // the progress and error texts are compared in this spelling.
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
    // The mask alone decides whether a mask is written: in row 10 the cut runs, yet aM.jpg stays
    // and just the map is new, while in row 01 the old map is replaced along with the new mask.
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
        // The text "kept" can't be decoded as a picture, so imread gives an empty matrix where the
        // old file stayed. Where the cut wrote, this shows a readable picture and not merely other
        // bytes.
        EXPECT_EQ(cv::imread(w / "Regions/aM.jpg").empty(), !c.maskNew) << label;
        EXPECT_EQ(cv::imread(w / "Saliency/a.png").empty(), !c.mapNew) << label;
    }
}

TEST_F(StageInputs, SaliencyCutIsClaimedBeforeItIsComputed) {
    const auto here = [](long processId) {
        return platform::ThisHostName() + " " + std::to_string(processId);
    };
    // Run gives back a child that has ended, so a marker with this id names a dead claimant on
    // this host.
    const long ended = testing_support::Run("/bin/true", {}).pid;
    struct Case {
        const char* state;
        std::string marker;  // Regions\.a.claim before, "" for none
        bool done;           // mask and map there before
        bool cut;            // computed by this call
    };
    const std::vector<Case> cases = {
        {"being cut by a live process", here(::getpid()), false, false},
        {"its claimant died", here(ended), false, true},
        {"finished, its claimant died before removing the marker", here(ended), true, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(w / "Regions");
        std::filesystem::remove_all(w / "Saliency");
        std::filesystem::create_directories(w / "Regions");
        std::filesystem::create_directories(w / "Saliency");
        WriteFile(w / "Regions/.a.claim", c.marker);
        if (c.done) {
            WriteFile(w / "Regions/aM.jpg", "kept");
            WriteFile(w / "Saliency/a.png", "kept");
        }
        testing::internal::CaptureStdout();
        const InputOutcome outcome = stages::CutImage(w.path(), Image(), finder);
        const std::string progress = testing::internal::GetCapturedStdout();
        // AlreadyDone stands for two situations: outputs that are there, and an image left to a
        // live claimant, which has no mask yet.
        EXPECT_EQ(outcome, c.cut ? InputOutcome::Done : InputOutcome::AlreadyDone) << c.state;
        EXPECT_EQ(!progress.empty(), c.cut) << c.state << progress;
        EXPECT_EQ(testing_support::FileExists(w / "Regions/aM.jpg"), c.cut || c.done) << c.state;
        // A marker stays only while its claimant lives.
        EXPECT_EQ(testing_support::FileExists(w / "Regions/.a.claim"), c.marker == here(::getpid()))
            << c.state;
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
    // The exact listing shows that neither call made the folder it lacked.
    EXPECT_EQ(testing_support::ListDir(w.path()),
              (std::vector<std::string>{"NormorlizedImages", "Saliency"}));
    EXPECT_TRUE(testing_support::ListDir(w / "Saliency").empty());
}

TEST_F(StageInputs, PartitionWritesSixteenBitLabelsOnceAndSkipsAnExistingFile) {
    std::filesystem::create_directories(w / "Segment");
    testing::internal::CaptureStdout();
    stages::PartitionFile(w.path() + "\\Segment", Image());
    // Searching backwards from position 0 tests for a prefix; the rest of the line is left open.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Partition: " + Image().filePath, 0),
              0u);
    EXPECT_EQ(cv::imread(w / "Segment/a.png", cv::IMREAD_UNCHANGED).type(), CV_16UC1);

    // This is no picture, so the skip goes by the file being there and not by its content.
    WriteFile(w / "Segment/a.png", "done before");
    testing::internal::CaptureStdout();
    stages::PartitionFile(w.path() + "\\Segment", Image());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReadFile(w / "Segment/a.png"), "done before");
}

}  // namespace
