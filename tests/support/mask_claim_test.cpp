// The claim on a mask's refinement outputs, in every state a run can find them.
#include "support/mask_claim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "platform/host_name.h"
#include "tests/test_support.h"

namespace {

using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

const cv::Mat kColour(8, 10, CV_8UC3, cv::Scalar(10, 200, 30));
const cv::Mat kMask(8, 10, CV_8UC1, cv::Scalar(255));

// A process id that no process has any more: the child of a run that is over.
long EndedProcess() { return testing_support::Run("/bin/true", {}).pid; }

// The marker text of a claimant on this host.
std::string Here(long processId) {
    return platform::ThisHostName() + " " + std::to_string(processId);
}

const std::string kInputs = "mask 1\nimage 2\n";

TEST(MaskClaim, BeginsOnlyOnAFreeStaleOrAbandonedMask) {
    struct Case {
        const char* state;
        const char* output;  // RefinedReg\a.jpg (and aM.jpg) before, or nullptr
        const char* record;  // RefinedReg\.a.from before, or nullptr
        std::string marker;  // RefinedReg\.a.claim before, "" for none
        int minutesOld;      // the marker's age
        bool begins;
        bool released = false;  // the marker of a claimant that died with its work done goes
    };
    const std::string dead = std::to_string(EndedProcess());
    const Claimant self = ThisClaimant();
    const std::string startedOtherwise =
        Here(self.processId) + " " + std::to_string(self.startTime + 1);
    const std::vector<Case> cases = {
        {"free", nullptr, nullptr, "", 0, true},
        {"done, no record of its inputs", "done", nullptr, "", 0, false},
        {"done from these inputs", "done", kInputs.c_str(), "", 0, false},
        {"made from other inputs", "done", "mask 1\nimage 3\n", "", 0, true},
        {"being done here", "old", nullptr, ClaimText(self), 0, false},
        {"being done here, marker without start time", "old", nullptr, Here(::getpid()), 0, false},
        {"claimant here died", "old", nullptr, Here(EndedProcess()), 0, true},
        // It died after its last output, before it removed its marker.
        {"claimant here died, outputs done from these inputs", "done", kInputs.c_str(),
         Here(EndedProcess()), 0, false, true},
        {"claimant's pid handed out again", "old", nullptr, startedOtherwise, 0, true},
        {"claimant died, marker of a number alone", "old", nullptr, dead, 0, true},
        {"marker naming no process", "old", nullptr, "n2 x", 60, false},
        // Another host's process id means nothing here: only the lease counts.
        {"other host, within the lease", "old", nullptr, "elsewhere " + dead, 9, false},
        {"other host, past the lease", "old", nullptr, "elsewhere " + std::to_string(::getpid()),
         11, true},
        {"claimed here, nothing written yet", nullptr, nullptr, Here(::getpid()), 0, false},
        {"claimed elsewhere, nothing written yet", nullptr, nullptr, "elsewhere " + dead, 1, false},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        std::filesystem::create_directories(dir / "RefinedReg");
        const std::string marker = dir / "RefinedReg/.a.claim";
        if (c.output != nullptr) {
            WriteFile(dir / "RefinedReg/a.jpg", c.output);
            WriteFile(dir / "RefinedReg/aM.jpg", c.output);
        }
        if (c.record != nullptr) WriteFile(dir / "RefinedReg/.a.from", c.record);
        if (!c.marker.empty()) {
            WriteFile(marker, c.marker);
            std::filesystem::last_write_time(marker, std::filesystem::file_time_type::clock::now() -
                                                         std::chrono::minutes(c.minutesOld));
        }
        MaskClaim claim(dir.path(), "a", kInputs);
        EXPECT_EQ(claim.Begin() == platform::ClaimResult::Won, c.begins) << c.state;
        EXPECT_EQ(claim.Held(), c.begins) << c.state;
        // The claimant is this process; a claim it did not take is left as found.
        if (c.begins || (!c.marker.empty() && !c.released))
            EXPECT_EQ(ReadFile(marker), c.begins ? ClaimText(self) : c.marker) << c.state;
        else
            EXPECT_FALSE(std::filesystem::exists(marker)) << c.state;
        // Nothing is written before the refinement is done.
        if (c.output != nullptr) {
            EXPECT_EQ(ReadFile(dir / "RefinedReg/a.jpg"), c.output) << c.state;
        }
    }
}

TEST(MaskClaim, AZombieClaimantHasEnded) {
    const long zombie = testing_support::StartZombie();
    ASSERT_GT(zombie, 0);
    ScratchDir dir;
    std::filesystem::create_directories(dir / "RefinedReg");
    WriteFile(dir / "RefinedReg/.a.claim", Here(zombie));
    MaskClaim claim(dir.path(), "a", kInputs);
    EXPECT_EQ(claim.Begin(), platform::ClaimResult::Won);
    testing_support::Wait(zombie);
}

TEST(MaskClaim, FinishPlacesBothOutputsAndTheirRecordAndHandBackFreesTheMask) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "RefinedReg");
    MaskClaim finished(dir.path(), "a", kInputs);
    ASSERT_EQ(finished.Begin(), platform::ClaimResult::Won);
    EXPECT_TRUE(finished.Finish(kColour, kMask));
    EXPECT_EQ(ListDir(dir / "RefinedReg"),
              (std::vector<std::string>{".a.from", "a.jpg", "aM.jpg"}));
    EXPECT_EQ(ReadFile(dir / "RefinedReg/.a.from"), kInputs);
    EXPECT_EQ(MaskClaim(dir.path(), "a", kInputs).Begin(), platform::ClaimResult::Lost);

    MaskClaim failed(dir.path(), "b", kInputs);
    ASSERT_EQ(failed.Begin(), platform::ClaimResult::Won);
    failed.HandBack();
    EXPECT_EQ(ListDir(dir / "RefinedReg"),
              (std::vector<std::string>{".a.from", "a.jpg", "aM.jpg"}));
    EXPECT_EQ(MaskClaim(dir.path(), "b", kInputs).Begin(), platform::ClaimResult::Won);
}

// Outputs of one refinement appear together or not at all: when the last of
// them, the record, cannot be placed (a folder holds its name), the mask and
// the outlined image already moved are taken back, and no temporary is left.
TEST(MaskClaim, AFailedPlacementLeavesNothingOfTheRefinement) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "RefinedReg/.a.from/in the way");
    MaskClaim claim(dir.path(), "a", kInputs);
    ASSERT_EQ(claim.Begin(), platform::ClaimResult::Won);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(claim.Finish(kColour, kMask));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't save output file: "),
              std::string::npos);
    EXPECT_FALSE(claim.Held());
    EXPECT_EQ(ListDir(dir / "RefinedReg"), std::vector<std::string>{".a.from"});
}

// No claim can be written: the mask is not refined at all (an outlined image
// made without a claim could pass for a finished one).
TEST(MaskClaim, NoClaimNoRefinement) {
    ScratchDir dir;
    WriteFile(dir / "RefinedReg", "a file where the output folder should be");
    MaskClaim claim(dir.path(), "a", kInputs);
    testing::internal::CaptureStderr();
    EXPECT_EQ(claim.Begin(), platform::ClaimResult::Failed);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't save output file: "),
              std::string::npos);
    EXPECT_FALSE(claim.Held());
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"RefinedReg"});
    EXPECT_EQ(ReadFile(dir / "RefinedReg"), "a file where the output folder should be");
}

}  // namespace
