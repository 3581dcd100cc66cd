// MaskMender run as a user runs it, over working directories the tests build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_name.h"
#include "platform/shared_file.h"
#include "tests/support/log_records.h"
#include "tests/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ListDir;
using testing_support::ProgramPath;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// A light disc of radius 20 on a noisy green background, and the disc's mask shifted a little.
void MakeScene(cv::Mat& colour, cv::Mat& mask, int seed, cv::Size size = cv::Size(160, 120)) {
    cv::RNG rng(seed);
    colour.create(size, CV_8UC3);
    rng.fill(colour, cv::RNG::NORMAL, cv::Scalar(40, 160, 60), cv::Scalar(12, 12, 12));
    const cv::Point centre(size.width / 2, size.height / 2);
    cv::circle(colour, centre, 20, cv::Scalar(200, 190, 210), cv::FILLED);
    mask = cv::Mat::zeros(size, CV_8UC1);
    cv::circle(mask, centre + cv::Point(5, 3), 18, cv::Scalar(255), cv::FILLED);
}

class MaskMenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "Regions");
        std::filesystem::create_directories(dir / "NormorlizedImages");
    }
    void AddColour(const std::string& base, const cv::Mat& colour) {
        ASSERT_TRUE(cv::imwrite(dir / ("NormorlizedImages/" + base + ".jpg"), colour));
    }
    void AddMask(const std::string& fileName, const cv::Mat& mask) {
        ASSERT_TRUE(cv::imwrite(dir / ("Regions/" + fileName), mask));
    }
    void AddScene(const std::string& base, int seed) {
        cv::Mat colour, mask;
        MakeScene(colour, mask, seed);
        AddColour(base, colour);
        AddMask(base + "M.jpg", mask);
    }
    RunResult Mend() {
        return testing_support::Run(ProgramPath("MaskMender"), {dir.path()}, dir.path());
    }
    // The colour-image path as the program writes it.
    std::string ColourPath(const std::string& base) const {
        return dir.path() + "\\NormorlizedImages\\" + base + ".jpg";
    }

    ScratchDir dir;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Console lines grouped under the "Processing" line they follow.
std::map<std::string, std::vector<std::string>> ByMask(const std::string& out) {
    std::map<std::string, std::vector<std::string>> groups;
    std::string current;
    for (const std::string& line : Lines(out)) {
        if (line.rfind("Processing: ", 0) == 0) {
            current = line.substr(12);
            groups[current];
        } else {
            groups[current].push_back(line);
        }
    }
    return groups;
}

// The folder's entries less the hidden records of what each output was made from.
std::vector<std::string> Outputs(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : ListDir(folder))
        if (name[0] != '.' || name.size() < 5 || name.substr(name.size() - 5) != ".from")
            names.push_back(name);
    return names;
}

int PassLines(const std::vector<std::string>& lines) {
    int passes = 0;
    for (const std::string& line : lines)
        if (line.find(" pixels changed segmentation (max flow = ") != std::string::npos) ++passes;
    return passes;
}

TEST(MaskMenderUsage, WrongArgumentCountsAndHelp) {
    const std::string usage =
        "Usage: MaskMender wkDir\nExample:\n    MaskMender D:\\WorkSpace\\Tessel\\Test\n";
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{}, 1}, {{"a", "b"}, 1}, {{"--help"}, 0}};
    for (const auto& [args, status] : cases) {
        ScratchDir dir;
        const RunResult run = testing_support::Run(ProgramPath("MaskMender"), args, dir.path());
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.out, usage);
        EXPECT_TRUE(ListDir(dir.path()).empty());
    }
}

// A refiner empties the log only when no other refiner of that log runs.
TEST_F(MaskMenderTest, TheLogIsEmptiedOnlyWhenNoOtherRefinerUsesIt) {
    AddScene("a", 8);
    {
        const platform::SharedFileUse otherRefiner(dir / "MaskMend.log", false);
        WriteFile(dir / "MaskMend.log", "[26/12/22 06:00:00:000] a record of another refiner\n");
        ASSERT_EQ(Mend().status, 0);
        const auto messages = LogMessages(ReadFile(dir / "MaskMend.log"));
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[0], "a record of another refiner\n");
        EXPECT_EQ(messages[1].rfind("Processing: ", 0), 0u);
    }
    // Alone again, a new run starts with an empty log.
    ASSERT_EQ(Mend().status, 0);
    const auto messages = LogMessages(ReadFile(dir / "MaskMend.log"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Processing: " + ColourPath("a") + "\n");
}

// Nothing to work on: the stage that makes the masks is named, status 3, and
// neither the log nor the output folder is touched.
TEST_F(MaskMenderTest, WithoutMasksNamesTheStageThatMakesThem) {
    std::filesystem::remove_all(dir / "Regions");
    WriteFile(dir / "MaskMend.log", "old records\n");
    const RunResult run = Mend();
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "MaskMender: no region masks (*M.jpg) in " + dir.path() +
                           "\\Regions; Saliencer makes them\n");
    EXPECT_EQ(ReadFile(dir / "MaskMend.log"), "old records\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "RefinedReg"));
}

// The log is emptied and written only as a regular file of its own name: one
// that is a symbolic link (to a file outside, say) ends the run with the log's
// report, and the file it points to is left as it is.
TEST_F(MaskMenderTest, ALogThatIsALinkIsNotWrittenThrough) {
    AddScene("a", 9);
    ScratchDir outside;
    WriteFile(outside / "kept.txt", "kept\n");
    std::filesystem::create_symlink(outside / "kept.txt", dir / "MaskMend.log");
    const RunResult run = Mend();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("file != NULL failed"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(outside / "kept.txt"), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "RefinedReg/a.jpg"));
}

// Outputs know what they were made from: a region mask or colour image that
// changed after its refinement is refined again, an unchanged one is not.
TEST_F(MaskMenderTest, AChangedInputIsRefinedAgain) {
    AddScene("a", 11);
    AddScene("b", 12);
    ASSERT_EQ(Mend().status, 0);
    const std::string refinedB = ReadFile(dir / "RefinedReg/bM.jpg");
    cv::Mat other = cv::Mat::zeros(120, 160, CV_8UC1);
    cv::circle(other, cv::Point(76, 58), 24, cv::Scalar(255), cv::FILLED);
    AddMask("aM.jpg", other);
    const RunResult run = Mend();
    ASSERT_EQ(run.status, 0) << run.err;
    const auto groups = ByMask(run.out);
    EXPECT_GE(PassLines(groups.at(ColourPath("a"))), 1);
    EXPECT_EQ(PassLines(groups.at(ColourPath("b"))), 0);
    EXPECT_EQ(Lines(run.out).back(), "MaskMender: 1 refined, 1 already done, 0 failed");
    EXPECT_EQ(ReadFile(dir / "RefinedReg/bM.jpg"), refinedB);
}

TEST_F(MaskMenderTest, RefinesAMaskAndWritesBothOutputs) {
    cv::Mat colour, rough;
    MakeScene(colour, rough, 1);
    AddColour("disc", colour);
    AddMask("discm.JPG", rough);  // the name is matched without regard to case

    const RunResult run = Mend();
    ASSERT_EQ(run.status, 0) << run.err;
    const auto groups = ByMask(run.out);
    ASSERT_EQ(groups.count(ColourPath("disc")), 1u) << run.out;
    EXPECT_GE(PassLines(groups.at(ColourPath("disc"))), 1);
    EXPECT_NE(ReadFile(dir / "MaskMend.log").find("Changed = "), std::string::npos);
    // Who refined the mask, on the console as in the log (scripts/test-cluster
    // reads these lines from the scheduler's output).
    const std::string refining = "Refining on " + platform::ThisHostName() + " (process " +
                                 std::to_string(run.pid) + "): disc\n";
    EXPECT_NE(run.out.find(refining), std::string::npos) << run.out;
    EXPECT_NE(ReadFile(dir / "MaskMend.log").find("] " + refining), std::string::npos);

    EXPECT_EQ(Outputs(dir / "RefinedReg"), (std::vector<std::string>{"disc.jpg", "discM.jpg"}));
    const cv::Mat outline = cv::imread(dir / "RefinedReg/disc.jpg", cv::IMREAD_COLOR);
    const cv::Mat refined = cv::imread(dir / "RefinedReg/discM.jpg", cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(outline.size(), colour.size());
    ASSERT_EQ(refined.size(), colour.size());
    cv::Mat disc = cv::Mat::zeros(colour.size(), CV_8UC1);
    cv::circle(disc, cv::Point(80, 60), 20, cv::Scalar(255), cv::FILLED);
    // The refined mask sits on the true disc, not on the shifted rough one.
    const int wrong = cv::countNonZero((refined >= 128) != disc);
    EXPECT_LT(wrong, cv::countNonZero((rough >= 128) != disc) / 3);
    // Red band just outside the disc.
    const cv::Vec3b band = outline.at<cv::Vec3b>(60, 80 + 23);
    EXPECT_GT(band[2], 200);
    EXPECT_LT(band[1], 60);
}

// Paths longer than the log's 1023-character texts still reach the file system whole.
TEST(MaskMenderLongPaths, AWorkingDirectoryBeyondTheFormatBuffer) {
    ScratchDir root;
    std::string wkDir = root.path();
    while (wkDir.size() < 1100) wkDir += "/" + std::string(200, 'd');
    std::filesystem::create_directories(wkDir + "/Regions");
    std::filesystem::create_directories(wkDir + "/NormorlizedImages");
    cv::Mat colour, mask;
    MakeScene(colour, mask, 5);
    ASSERT_TRUE(cv::imwrite(wkDir + "/NormorlizedImages/long.jpg", colour));
    ASSERT_TRUE(cv::imwrite(wkDir + "/Regions/longM.jpg", mask));

    const RunResult run = testing_support::Run(ProgramPath("MaskMender"), {wkDir}, root.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Outputs(wkDir + "/RefinedReg"), (std::vector<std::string>{"long.jpg", "longM.jpg"}));
}

TEST_F(MaskMenderTest, SkipsAndReportsPerMask) {
    cv::Mat colour, mask;
    MakeScene(colour, mask, 2);
    // No colour image.
    AddMask("lostM.jpg", mask);
    // An output already there: skipped although its mask output is missing.
    AddScene("done", 3);
    std::filesystem::create_directories(dir / "RefinedReg");
    WriteFile(dir / "RefinedReg/done.jpg", "claimed");
    // A colour image of another size than its mask.
    AddColour("odd", cv::Mat(40, 40, CV_8UC3, cv::Scalar(1, 2, 3)));
    AddMask("oddM.jpg", mask);
    // A mask that is no image.
    WriteFile(dir / "Regions/junkM.jpg", "not a picture");

    const RunResult run = Mend();
    ASSERT_EQ(run.status, 2) << run.err;
    const std::string log = ReadFile(dir / "MaskMend.log");
    for (const std::string& missing : {ColourPath("lost"), ColourPath("odd")}) {
        EXPECT_NE(log.find("] Processing: " + missing + "\n"), std::string::npos) << missing;
        EXPECT_NE(log.find("] Error: Can't load input file: " + missing + "\n"), std::string::npos);
    }
    EXPECT_NE(log.find("Error: Can't load input file: " + dir.path() + "\\Regions\\junkM.jpg\n"),
              std::string::npos);
    EXPECT_EQ(log.find("NormorlizedImages\\junk.jpg"), std::string::npos);
    // The program's own messages only, none of the image library's.
    EXPECT_EQ(run.err.find("WARN"), std::string::npos) << run.err;
    const auto groups = ByMask(run.out);
    ASSERT_EQ(groups.count(ColourPath("done")), 1u);
    EXPECT_EQ(PassLines(groups.at(ColourPath("done"))), 0);
    EXPECT_EQ(ReadFile(dir / "RefinedReg/done.jpg"), "claimed");
    EXPECT_EQ(Outputs(dir / "RefinedReg"), std::vector<std::string>{"done.jpg"});
    EXPECT_EQ(Lines(run.out).back(), "MaskMender: 0 refined, 1 already done, 3 failed");
}

// An output whose claim marker names a live process is being refined there and
// is skipped; one whose claimant has died (or ended unreaped, or whose process
// id was handed out again) was left half done and is redone.
TEST_F(MaskMenderTest, ClaimsOfLiveAndDeadProcesses) {
    AddScene("busy", 4);
    AddScene("orphaned", 5);
    std::filesystem::create_directories(dir / "RefinedReg");
    WriteFile(dir / "RefinedReg/busy.jpg", "claimed");
    WriteFile(dir / "RefinedReg/.busy.claim",
              platform::ThisHostName() + " " + std::to_string(::getpid()));
    WriteFile(dir / "RefinedReg/orphaned.jpg", "claimed");
    // A process that has ended: the child of a run that is over.
    const RunResult ended = testing_support::Run("/bin/true", {});
    ASSERT_EQ(ended.status, 0);
    WriteFile(dir / "RefinedReg/.orphaned.claim", std::to_string(ended.pid));
    // A claimant that has ended but is not yet reaped, and one whose process id
    // now names another process (this test's, started at another time).
    AddScene("zombie", 6);
    const long zombie = testing_support::StartZombie();
    ASSERT_GT(zombie, 0);
    WriteFile(dir / "RefinedReg/zombie.jpg", "claimed");
    WriteFile(dir / "RefinedReg/.zombie.claim",
              platform::ThisHostName() + " " + std::to_string(zombie));
    AddScene("reused", 7);
    WriteFile(dir / "RefinedReg/reused.jpg", "claimed");
    WriteFile(dir / "RefinedReg/.reused.claim",
              platform::ThisHostName() + " " + std::to_string(::getpid()) + " 1");

    const RunResult run = Mend();
    testing_support::Wait(zombie);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto groups = ByMask(run.out);
    EXPECT_EQ(PassLines(groups.at(ColourPath("busy"))), 0);
    for (const std::string base : {"orphaned", "zombie", "reused"})
        EXPECT_GE(PassLines(groups.at(ColourPath(base))), 1) << base;
    EXPECT_EQ(ReadFile(dir / "RefinedReg/busy.jpg"), "claimed");
    EXPECT_EQ(Outputs(dir / "RefinedReg"),
              (std::vector<std::string>{".busy.claim", "busy.jpg", "orphaned.jpg", "orphanedM.jpg",
                                        "reused.jpg", "reusedM.jpg", "zombie.jpg", "zombieM.jpg"}));
}

// Saves that fail are not a claim lost to another process, and the walk goes
// on. Every failed save is reported, and nothing is left that would pass for a
// finished mask, so that a rerun, once the outputs can be written, refines the
// rest. A mask whose claim cannot be written is not refined at all.
TEST_F(MaskMenderTest, FailedSavesAreReportedAndARerunFinishes) {
    const std::string refined = dir.path() + "\\RefinedReg\\";
    struct Case {
        const char* what;
        std::function<void()> block, unblock;
        std::vector<std::string> reported;  // the outputs whose saves failed
        std::vector<std::string> leftAfterFailure;
        bool refined;  // whether the masks were refined before the saves failed
    };
    const std::vector<Case> cases = {
        {"a file where the output folder should be",
         [&] { WriteFile(dir / "RefinedReg", "a file"); },
         [&] { std::filesystem::remove(dir / "RefinedReg"); },
         {"first.jpg", "second.jpg"},
         {},
         false},
        {"the claim is made, the refined mask cannot be saved",
         [&] { std::filesystem::create_directories(dir / "RefinedReg/firstM.jpg/x"); },
         [&] { std::filesystem::remove_all(dir / "RefinedReg/firstM.jpg"); },
         {"firstM.jpg"},
         {"firstM.jpg", "second.jpg", "secondM.jpg"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / "RefinedReg");
        AddScene("first", 6);
        AddScene("second", 7);
        c.block();
        RunResult run = Mend();
        ASSERT_EQ(run.status, 2) << run.err;
        const auto groups = ByMask(run.out);
        for (const std::string base : {"first", "second"}) {
            ASSERT_EQ(groups.count(ColourPath(base)), 1u) << run.out;
            EXPECT_EQ(PassLines(groups.at(ColourPath(base))) >= 1, c.refined) << base;
        }
        std::string reported;
        for (const std::string& name : c.reported)
            reported += "Can't save output file: " + refined + name + "\n";
        EXPECT_EQ(run.err, reported);
        const int failed = static_cast<int>(c.leftAfterFailure.empty() ? 2 : 1);
        EXPECT_EQ(Lines(run.out).back(), "MaskMender: " + std::to_string(2 - failed) +
                                             " refined, 0 already done, " + std::to_string(failed) +
                                             " failed");
        if (!c.leftAfterFailure.empty()) {
            EXPECT_EQ(Outputs(dir / "RefinedReg"), c.leftAfterFailure);
        }

        c.unblock();
        run = Mend();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Lines(run.out).back(), "MaskMender: " + std::to_string(failed) + " refined, " +
                                             std::to_string(2 - failed) +
                                             " already done, 0 failed");
        EXPECT_EQ(
            Outputs(dir / "RefinedReg"),
            (std::vector<std::string>{"first.jpg", "firstM.jpg", "second.jpg", "secondM.jpg"}));
    }
}

TEST_F(MaskMenderTest, MasksTooSmallToRefine) {
    cv::Mat colour, unused;
    MakeScene(colour, unused, 4);
    std::vector<unsigned char> original;
    cv::imencode(".jpg", colour, original);
    const cv::Mat decoded = cv::imdecode(original, cv::IMREAD_COLOR);
    // All zero, or only values below 50: saved unpainted, the mask as zeros.
    AddColour("zero", colour);
    AddMask("zeroM.jpg", cv::Mat(colour.size(), CV_8UC1, cv::Scalar(30)));
    // A largest region of 150 pixels with a smaller one beside it.
    AddColour("small", colour);
    cv::Mat small = cv::Mat::zeros(colour.size(), CV_8UC1);
    small(cv::Rect(20, 20, 15, 10)).setTo(255);
    small(cv::Rect(60, 40, 5, 5)).setTo(255);
    AddMask("smallM.jpg", small);
    // A mask named exactly "M.jpg": its colour image is ".jpg".
    AddColour("", colour);
    AddMask("M.jpg", small);

    const RunResult run = Mend();
    ASSERT_EQ(run.status, 0) << run.err;
    const auto groups = ByMask(run.out);
    for (const std::string base : {"zero", "small", ""}) {
        ASSERT_EQ(groups.count(ColourPath(base)), 1u) << base;
        EXPECT_EQ(PassLines(groups.at(ColourPath(base))), 0) << base;
    }
    EXPECT_EQ(Outputs(dir / "RefinedReg"),
              (std::vector<std::string>{".jpg", "M.jpg", "small.jpg", "smallM.jpg", "zero.jpg",
                                        "zeroM.jpg"}));
    std::vector<unsigned char> expected;
    cv::imencode(".jpg", decoded, expected);
    EXPECT_EQ(ReadFile(dir / "RefinedReg/zero.jpg"), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(cv::countNonZero(cv::imread(dir / "RefinedReg/zeroM.jpg", cv::IMREAD_GRAYSCALE)), 0);

    for (const std::string base : {"small", ""}) {
        const cv::Mat kept =
            cv::imread(dir / ("RefinedReg/" + base + "M.jpg"), cv::IMREAD_GRAYSCALE);
        EXPECT_EQ(cv::countNonZero(kept(cv::Rect(20, 20, 15, 10)) >= 128), 150) << base;
        EXPECT_EQ(cv::countNonZero(kept >= 128), 150) << base;
        const cv::Vec3b band = cv::imread(dir / ("RefinedReg/" + base + ".jpg"), cv::IMREAD_COLOR)
                                   .at<cv::Vec3b>(25, 37);
        EXPECT_GT(band[2], 200) << base;
    }
}

// Four processes over one folder: every mask refined by exactly one of them, and
// every output complete.
TEST_F(MaskMenderTest, ParallelProcessesShareTheMasks) {
    const int masks = 36;
    for (int i = 0; i < masks; ++i) AddScene(cv::format("m%02d", i), 100 + i);
    // The run's first refiner, holding the log for as long as the four run: a
    // process that a loaded machine starts after the others have ended would
    // otherwise find itself alone and start the log afresh, as a new run does.
    const platform::SharedFileUse firstRefiner(dir / "MaskMend.log", true);
    std::vector<std::thread> workers;
    std::vector<RunResult> runs(4);
    for (RunResult& run : runs) workers.emplace_back([&run, this] { run = Mend(); });
    for (std::thread& worker : workers) worker.join();

    std::map<std::string, int> refinedBy;
    for (const RunResult& run : runs) {
        ASSERT_EQ(run.status, 0) << run.err;
        for (const auto& [path, lines] : ByMask(run.out))
            if (PassLines(lines) > 0) ++refinedBy[path];
    }
    ASSERT_EQ(static_cast<int>(refinedBy.size()), masks);
    for (const auto& [path, count] : refinedBy) EXPECT_EQ(count, 1) << path;
    // The log they share holds every record of every one of them: each
    // process's "Processing" line for every mask and every pass line.
    int processing = 0, passes = 0;
    for (const std::string& message : LogMessages(ReadFile(dir / "MaskMend.log"))) {
        processing += message.rfind("Processing: ", 0) == 0;
        passes += message.rfind("Changed = ", 0) == 0;
    }
    EXPECT_EQ(processing, 4 * masks);
    int printedPasses = 0;
    for (const RunResult& run : runs) printedPasses += PassLines(Lines(run.out));
    EXPECT_EQ(passes, printedPasses);
    ASSERT_EQ(static_cast<int>(Outputs(dir / "RefinedReg").size()), 2 * masks);
    for (const std::string& name : Outputs(dir / "RefinedReg")) {
        const std::string bytes = ReadFile(dir / ("RefinedReg/" + name));
        ASSERT_GT(bytes.size(), 2u) << name;
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9") << name;  // the JPEG's end marker
        const cv::Mat image = cv::imread(dir / ("RefinedReg/" + name), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(image.size(), cv::Size(160, 120)) << name;
    }
}

}  // namespace
