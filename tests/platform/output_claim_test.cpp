#include "platform/output_claim.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "platform/file_system.h"
#include "platform/shared_file.h"
#include "tests/test_support.h"

namespace {

using platform::ClaimResult;
using platform::OutputClaim;
using Bytes = std::vector<unsigned char>;
using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Claims of one output by two processes in turn, and saves that fail for other
// reasons: only a name that is taken is a lost claim, and no attempt leaves a
// temporary file behind.
TEST(OutputClaim, TellsAWonClaimFromALostOneAndFromAFailedSave) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "folder.png");
    const cv::Mat image(4, 6, CV_8UC1, cv::Scalar(9));
    struct Case {
        std::string name;
        ClaimResult first;
        ClaimResult second;
    };
    const std::vector<Case> cases = {
        {"out.png", ClaimResult::Won, ClaimResult::Lost},
        {"folder.png", ClaimResult::Lost, ClaimResult::Lost},            // a folder holds the name
        {"missing\\out.png", ClaimResult::Failed, ClaimResult::Failed},  // no such folder
        {"out.unknown", ClaimResult::Failed, ClaimResult::Failed},       // no encoder
    };
    for (const Case& c : cases) {
        OutputClaim first(dir.path() + "\\" + c.name);
        OutputClaim second(dir.path() + "\\" + c.name);
        EXPECT_EQ(first.Create(image), c.first) << c.name;
        EXPECT_EQ(second.Create(cv::Mat(2, 2, CV_8UC1, cv::Scalar(1))), c.second) << c.name;
        EXPECT_EQ(first.Held(), c.first == ClaimResult::Won) << c.name;
        EXPECT_FALSE(second.Held()) << c.name;
        EXPECT_EQ(first.Exists(), c.first != ClaimResult::Failed) << c.name;
    }
    EXPECT_EQ(cv::imread(dir / "out.png", cv::IMREAD_UNCHANGED).size(), image.size());
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"folder.png", "out.png"}));
}

TEST(OutputClaim, ReplacesInOneStepAndHandsBackOnlyAHeldClaim) {
    ScratchDir dir;
    OutputClaim held(dir / "a.bin");
    ASSERT_EQ(held.Create(Bytes{1, 2, 3}), ClaimResult::Won);
    EXPECT_TRUE(held.Replace(Bytes{4, 5}));
    EXPECT_EQ(ReadFile(dir / "a.bin"), "\x04\x05");
    EXPECT_TRUE(held.Held());  // a replacement keeps the claim

    OutputClaim other(dir / "a.bin");  // found it made: nothing to hand back
    other.HandBack();
    EXPECT_TRUE(other.Exists());
    held.HandBack();
    EXPECT_FALSE(held.Exists());
    EXPECT_FALSE(held.Held());

    // A claim taken over from a process that died is handed back the same way.
    WriteFile(dir / "b.bin", "left half done");
    OutputClaim taken(dir / "b.bin");
    taken.Hold();
    taken.HandBack();
    EXPECT_FALSE(taken.Exists());
    EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST(AppendRecord, AppendsWholeRecordsAndTellsAMissingFileFromAFailedWrite) {
    ScratchDir dir;
    const std::string path = dir.path() + "\\records.csv";
    EXPECT_EQ(platform::AppendRecord(path, "one,1\n"), platform::AppendResult::Appended);
    EXPECT_EQ(platform::AppendRecord(path, "two,2\n"), platform::AppendResult::Appended);
    EXPECT_EQ(ReadFile(dir / "records.csv"), "one,1\ntwo,2\n");
    EXPECT_EQ(platform::AppendRecord(dir.path() + "\\missing\\records.csv", "x\n"),
              platform::AppendResult::NotOpened);
    EXPECT_EQ(platform::AppendRecord(dir.path(), "x\n"), platform::AppendResult::NotOpened);
}

// A record file is written only as a regular file of its own name: a symbolic
// link (to a file outside the working directory, say), a FIFO or a device is
// refused and left as it was, and so is a shared use of one.
TEST(AppendRecord, RefusesWhatIsNoRegularFile) {
    ScratchDir dir;
    WriteFile(dir / "outside.csv", "kept\n");
    std::filesystem::create_symlink(dir / "outside.csv", dir / "link.csv");
    std::filesystem::create_symlink(dir / "nowhere.csv", dir / "dangling.csv");
    ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0666), 0);
    for (const char* name : {"link.csv", "dangling.csv", "fifo.csv"}) {
        EXPECT_EQ(platform::AppendRecord(dir / name, "x\n"), platform::AppendResult::NotOpened)
            << name;
        EXPECT_FALSE(platform::SharedFileUse(dir / name, true).Opened()) << name;
    }
    if (testing_support::FileExists("/dev/full")) {
        EXPECT_EQ(platform::AppendRecord("/dev/full", "x\n"), platform::AppendResult::NotOpened);
    }
    EXPECT_EQ(ReadFile(dir / "outside.csv"), "kept\n");
    EXPECT_FALSE(testing_support::FileExists(dir / "nowhere.csv"));
}

TEST(TemporaryName, EveryCallGivesAnotherNameInTheSameFolder) {
    const std::string first = platform::TemporaryNameBeside("a\\b\\c.jpg");
    const std::string second = platform::TemporaryNameBeside("a\\b\\c.jpg");
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        EXPECT_EQ(name.rfind("a/b/c.jpg", 0), 0u) << name;
        EXPECT_EQ(name.find('/', 4), std::string::npos) << name;
    }
}

}  // namespace
