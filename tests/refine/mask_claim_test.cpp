// The claim on a mask's refinement outputs, in every state a run can find them.
#include "refine/mask_claim.h"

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

TEST(MaskClaim, BeginsOnlyOnAFreeOrAbandonedMask) {
    struct Case {
        const char* state;
        const char* output;  // RefinedReg\a.jpg before, or nullptr
        std::string marker;  // RefinedReg\.a.claim before, "" for none
        int minutesOld;      // the marker's age
        bool begins;
    };
    const std::string dead = std::to_string(EndedProcess());
    const std::vector<Case> cases = {
        {"free", nullptr, "", 0, true},
        {"done", "done", "", 0, false},
        {"being done here", "claimed", Here(::getpid()), 0, false},
        {"claimant here died", "claimed", Here(EndedProcess()), 0, true},
        {"claimant died, marker of a number alone", "claimed", dead, 0, true},
        {"marker naming no process", "claimed", "n2 x", 60, false},
        // Another host's process id means nothing here: only the lease counts.
        {"other host, within the lease", "claimed", "elsewhere " + dead, 9, false},
        {"other host, past the lease", "claimed", "elsewhere " + std::to_string(::getpid()), 11,
         true},
        // Claimed, the colour image not yet saved; or its claimant died before.
        {"claimed here, not yet saved", nullptr, Here(::getpid()), 0, false},
        {"claimant here died before its save", nullptr, Here(EndedProcess()), 0, true},
        {"claimed elsewhere, not yet saved", nullptr, "elsewhere " + dead, 1, false},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        std::filesystem::create_directories(dir / "RefinedReg");
        const std::string marker = dir / "RefinedReg/.a.claim";
        if (c.output != nullptr) WriteFile(dir / "RefinedReg/a.jpg", c.output);
        if (!c.marker.empty()) {
            WriteFile(marker, c.marker);
            std::filesystem::last_write_time(marker, std::filesystem::file_time_type::clock::now() -
                                                         std::chrono::minutes(c.minutesOld));
        }
        MaskClaim claim(dir.path(), "a");
        EXPECT_EQ(claim.Begin(kColour), c.begins) << c.state;
        EXPECT_EQ(claim.Held(), c.begins) << c.state;
        // The claimant is this process; a claim it did not take is left as found.
        EXPECT_EQ(ReadFile(marker), c.begins ? Here(::getpid()) : c.marker) << c.state;
        if (c.output == nullptr && c.begins)
            EXPECT_EQ(cv::imread(dir / "RefinedReg/a.jpg").size(), kColour.size()) << c.state;
        else if (c.output == nullptr)
            EXPECT_FALSE(std::filesystem::exists(dir / "RefinedReg/a.jpg")) << c.state;
        else
            EXPECT_EQ(ReadFile(dir / "RefinedReg/a.jpg"), c.output) << c.state;
    }
}

TEST(MaskClaim, FinishWritesBothOutputsAndHandBackFreesTheMask) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "RefinedReg");
    MaskClaim finished(dir.path(), "a");
    ASSERT_TRUE(finished.Begin(kColour));
    finished.Finish(kColour, kMask);
    EXPECT_EQ(ListDir(dir / "RefinedReg"), (std::vector<std::string>{"a.jpg", "aM.jpg"}));

    MaskClaim failed(dir.path(), "b");
    ASSERT_TRUE(failed.Begin(kColour));
    failed.HandBack();
    EXPECT_EQ(ListDir(dir / "RefinedReg"), (std::vector<std::string>{"a.jpg", "aM.jpg"}));
    EXPECT_TRUE(MaskClaim(dir.path(), "b").Begin(kColour));  // a later run takes it
}

// A save that fails for another reason than a lost race: the mask is refined
// without a claim, and nothing is there to hand back.
TEST(MaskClaim, AFailedFirstSaveIsNoLostClaim) {
    ScratchDir dir;
    WriteFile(dir / "RefinedReg", "a file where the output folder should be");
    MaskClaim claim(dir.path(), "a");
    EXPECT_TRUE(claim.Begin(kColour));
    EXPECT_FALSE(claim.Held());
    claim.HandBack();
    claim.Finish(kColour, kMask);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"RefinedReg"});
    EXPECT_EQ(ReadFile(dir / "RefinedReg"), "a file where the output folder should be");
}

}  // namespace
