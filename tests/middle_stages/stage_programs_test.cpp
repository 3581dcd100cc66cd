// The three stage programs run as the pipeline runs them: conventions (usage,
// skipping done inputs, bad inputs, empty folders) and the data they hand on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/host_name.h"
#include "tests/stage_fixtures.h"
#include "tests/test_support.h"

namespace {

using namespace stage_fixtures;
using testing_support::FileExists;
using testing_support::ProgramPath;
using testing_support::ReadFile;

using testing_support::ScratchDir;
using testing_support::WriteFile;

// The last line of a program's standard output: its summary.
std::string LastLine(const std::string& out) {
    const size_t end = out.empty() || out.back() != '\n' ? out.size() : out.size() - 1;
    const size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
    return out.substr(start == std::string::npos || start >= end ? 0 : start + 1);
}

struct UsageCase {
    const char* program;
    std::vector<std::string> args;
};

TEST(StagePrograms, WrongArgumentCountPrintsUsageAndEndsWithOne) {
    const std::vector<UsageCase> cases = {
        {"Saliencer", {}},
        {"Saliencer", {"*.jpg"}},
        {"Saliencer", {"*.jpg", "W", "m.onnx", "x"}},
        {"Partitioner", {}},
        {"Partitioner", {"a"}},
        {"Partitioner", {"a", "b", "c"}},
        {"Contourer", {}},
        {"Contourer", {"m", "W", "1"}},
        {"Contourer", {"m", "W", "1", "0", "x"}},
    };
    for (const UsageCase& c : cases) {
        ScratchDir scratch;
        const auto result = testing_support::Run(ProgramPath(c.program), c.args, scratch.path());
        EXPECT_EQ(result.status, 1) << c.program << " with " << c.args.size();
        EXPECT_EQ(result.out.rfind(std::string("Usage: ") + c.program, 0), 0u) << result.out;
        EXPECT_TRUE(testing_support::ListDir(scratch.path()).empty()) << c.program;
    }
}

TEST(StagePrograms, EmptyWorkingDirectoryWritesNoOutput) {
    ScratchDir w;
    cv::imwrite(w / "shape.png", PolygonMask({40, 40}, Triangle({5, 5}, 30, 20, 0)));
    // Nothing to work on: Saliencer names the pattern and the stage that makes its inputs.
    const auto saliencer = testing_support::Run(ProgramPath("Saliencer"), {"*.jpg", w.path()});
    EXPECT_EQ(saliencer.status, 3);
    EXPECT_EQ(saliencer.err, "No picture matches " + w.path() +
                                 "\\NormorlizedImages\\*.jpg: Intaker writes the normalised "
                                 "images there, as <name>.jpg\n");
    EXPECT_TRUE(testing_support::ListDir(w / "Regions").empty());
    // Nothing to partition: the message names the stage that makes the images.
    const auto partitioned =
        testing_support::Run(ProgramPath("Partitioner"),
                             {w.path() + "\\NormorlizedImages\\*.jpg", w.path() + "\\Segment"});
    EXPECT_EQ(partitioned.status, 3);
    EXPECT_NE(partitioned.err.find("Partitioner: no image matches " + w.path() +
                                   "\\NormorlizedImages\\*.jpg; the import (Intaker) makes them"),
              std::string::npos)
        << partitioned.err;
    EXPECT_FALSE(FileExists(w / "Segment"));
    // The matching has nothing to work on, and names the stage that makes its inputs.
    const auto matching =
        testing_support::Run(ProgramPath("Contourer"), {w / "shape.png", w.path(), "0.5", "0.5"});
    EXPECT_EQ(matching.status, 3);
    EXPECT_EQ(matching.err, "Contourer: no region masks (*M.jpg) in " + w.path() +
                                "\\Regions; Saliencer makes them\n");
    EXPECT_FALSE(FileExists(w / "Contours.csv"));
}

// A working directory with two good pictures and one file that is no picture.
class StageWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(w / "NormorlizedImages");
        cv::imwrite(w / "NormorlizedImages/a.jpg", DiscOnTexture({150, 140}, 60, &discA));
        cv::imwrite(w / "NormorlizedImages/b.jpg", DiscOnTexture({260, 150}, 70));
        WriteFile(w / "NormorlizedImages/bad.jpg", "not a picture");
    }
    ScratchDir w;
    cv::Mat discA;
};

TEST_F(StageWalk, SaliencerCutsTheDiscSkipsDoneImagesAndReportsBadOnes) {
    std::filesystem::create_directories(w / "Regions");
    WriteFile(w / "Regions/bM.jpg", "done before");
    const auto result = testing_support::Run(ProgramPath("Saliencer"), {"*.jpg", w.path()});
    EXPECT_EQ(result.status, 2);  // some inputs failed
    EXPECT_NE(result.err.find("bad.jpg"), std::string::npos) << result.err;
    EXPECT_EQ(LastLine(result.out), "Saliencer: 2 cut, 0 already done, 1 failed\n");

    const cv::Mat mask = ReadMask(w / "Regions/aM.jpg");
    ASSERT_FALSE(mask.empty());
    EXPECT_GE(IoU(mask, discA), 0.8);
    const cv::Mat saliency = cv::imread(w / "Saliency/a.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(saliency.type(), CV_8UC1);
    EXPECT_GT(cv::mean(saliency, discA)[0], 3 * cv::mean(saliency, ~discA)[0]);

    // A mask without its map (a run cut off between the two saves): the map is
    // made again and the mask, which a later stage may have rewritten, stays.
    EXPECT_EQ(ReadFile(w / "Regions/bM.jpg"), "done before");
    EXPECT_TRUE(FileExists(w / "Saliency/b.png"));
    EXPECT_FALSE(FileExists(w / "Regions/badM.jpg"));

    // With mask and map there, an image is not cut again.
    const auto again = testing_support::Run(ProgramPath("Saliencer"), {"*.jpg", w.path()});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.out.find("a.jpg"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("b.jpg"), std::string::npos) << again.out;
    EXPECT_EQ(LastLine(again.out), "Saliencer: 0 cut, 2 already done, 1 failed\n");
}

// An image is claimed before it is partitioned: one that a live process has
// claimed is left to it.
TEST_F(StageWalk, PartitionerLeavesAnImageClaimedByALiveProcess) {
    std::filesystem::create_directories(w / "Segment");
    WriteFile(w / "Segment/.a.png.claim",
              platform::ThisHostName() + " " + std::to_string(::getpid()));
    const auto result =
        testing_support::Run(ProgramPath("Partitioner"),
                             {w.path() + "\\NormorlizedImages\\*.jpg", w.path() + "\\Segment"});
    EXPECT_EQ(result.status, 2);  // bad.jpg
    EXPECT_EQ(LastLine(result.out), "Partitioner: 1 partitioned, 1 already done, 1 failed\n");
    EXPECT_FALSE(FileExists(w / "Segment/a.png"));
    EXPECT_TRUE(FileExists(w / "Segment/b.png"));
}

TEST_F(StageWalk, PartitionerWritesSixteenBitLabelsThatFollowColourEdges) {
    std::filesystem::create_directories(w / "Segment");
    WriteFile(w / "Segment/b.png", "done before");
    // Its claimant died after the save, before it removed its marker.
    const long dead = testing_support::Run("/bin/true", {}).pid;
    WriteFile(w / "Segment/.b.png.claim", platform::ThisHostName() + " " + std::to_string(dead));
    const auto result =
        testing_support::Run(ProgramPath("Partitioner"),
                             {w.path() + "\\NormorlizedImages\\*.jpg", w.path() + "\\Segment"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("bad.jpg"), std::string::npos) << result.err;
    EXPECT_EQ(LastLine(result.out), "Partitioner: 1 partitioned, 1 already done, 1 failed\n");
    EXPECT_EQ(ReadFile(w / "Segment/b.png"), "done before");
    EXPECT_FALSE(FileExists(w / "Segment/.b.png.claim"));
    EXPECT_FALSE(FileExists(w / "Segment/bad.png"));

    const cv::Mat labels = cv::imread(w / "Segment/a.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(labels.type(), CV_16UC1);
    ASSERT_EQ(labels.size(), discA.size());
    double low = 0, high = 0;
    cv::minMaxLoc(labels, &low, &high);
    EXPECT_GE(low, 1);
    EXPECT_GE(high, 100);  // about one region per 16 x 16 pixels
    EXPECT_LE(high, 1000);
    // Nearly every region lies on one side of the disc's edge.
    std::vector<int> inDisc(static_cast<size_t>(high) + 1), total(static_cast<size_t>(high) + 1);
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x) {
            const unsigned short l = labels.at<unsigned short>(y, x);
            ++total[l];
            if (discA.at<uchar>(y, x)) ++inDisc[l];
        }
    int mixed = 0, pixelsOnWrongSide = 0;
    for (size_t l = 1; l < total.size(); ++l) {
        const int minority = std::min(inDisc[l], total[l] - inDisc[l]);
        pixelsOnWrongSide += minority;
        if (minority > total[l] / 10) ++mixed;
    }
    EXPECT_LE(mixed, 3);
    EXPECT_LE(pixelsOnWrongSide, cv::countNonZero(discA) / 50);
}

// The saliency cut hands the refinement a seed it can read and keeps: of a
// bright disc near the frame and of a dull disc in a corner, the seed follows
// the disc and so does the refined mask.
TEST(StageChain, SeedAndRefinedMaskFollowTheObject) {
    struct Case {
        cv::Point centre;
        int radius;
        cv::Scalar colour;
    };
    const std::vector<Case> cases = {{{70, 150}, 60, {30, 40, 220}}, {{60, 60}, 50, {60, 90, 150}}};
    for (const Case& c : cases) {
        ScratchDir w;
        std::filesystem::create_directories(w / "NormorlizedImages");
        cv::Mat disc;
        cv::Mat image = DiscOnTexture(c.centre, c.radius, &disc);
        cv::circle(image, c.centre, c.radius, c.colour, -1, cv::LINE_8);
        cv::imwrite(w / "NormorlizedImages/a.jpg", image);
        EXPECT_EQ(testing_support::Run(ProgramPath("Saliencer"), {"*.jpg", w.path()}).status, 0);
        EXPECT_EQ(testing_support::Run(ProgramPath("MaskMender"), {w.path()}, w.path()).status, 0);
        const cv::Mat cut = ReadMask(w / "Regions/aM.jpg"),
                      refined = ReadMask(w / "RefinedReg/aM.jpg");
        ASSERT_FALSE(cut.empty());
        ASSERT_FALSE(refined.empty());
        EXPECT_GE(IoU(cut, disc), 0.8) << c.centre;
        EXPECT_GE(IoU(refined, disc), 0.65) << c.centre;
    }
}

// A Regions folder with masks, and a triangle as the template shape.
class ContourerRun : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(w / "Regions");
        cv::imwrite(w / "shape.png", PolygonMask({120, 100}, Triangle({10, 10}, 90, 60, 0)));
        triangle = PolygonMask({400, 300}, Triangle({120, 60}, 180, 120, 40));
        square = cv::Mat::zeros(300, 400, CV_8U);
        square(cv::Rect(120, 80, 150, 150)).setTo(255);
        cv::imwrite(w / "Regions/aM.jpg", square);
        cv::imwrite(w / "Regions/bM.jpg", triangle);
    }
    testing_support::RunResult Contour(const std::string& a, const std::string& b) {
        return testing_support::Run(ProgramPath("Contourer"), {w / "shape.png", w.path(), a, b});
    }
    int RecordLines() {
        const std::string csv = ReadFile(w / "Contours.csv");
        return static_cast<int>(std::count(csv.begin(), csv.end(), '\n'));
    }
    ScratchDir w;
    cv::Mat triangle, square;
};

TEST_F(ContourerRun, KeepWeightOneWithoutPartitionLeavesMasksAsTheyAre) {
    const std::string before = ReadFile(w / "Regions/aM.jpg");
    const auto result = Contour("1", "0");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(w / "Regions/aM.jpg"), before);
    const std::string csv = ReadFile(w / "Contours.csv");
    EXPECT_EQ(csv.rfind("mask,score,fingerprint,partition\naM.jpg,", 0), 0u) << csv;
    EXPECT_NE(csv.find("\nbM.jpg,"), std::string::npos);
    EXPECT_EQ(RecordLines(), 3);
}

TEST_F(ContourerRun, TemplateWeightOneGivesTheAlignedTemplate) {
    EXPECT_EQ(Contour("0", "1").status, 0);
    // The triangle region is matched by the triangle template; the square
    // becomes a triangle of the square's moments, no longer the square.
    EXPECT_GE(IoU(ReadMask(w / "Regions/bM.jpg"), triangle), 0.9);
    const cv::Mat fromSquare = ReadMask(w / "Regions/aM.jpg");
    EXPECT_LE(IoU(fromSquare, square), 0.8);
    EXPECT_GE(IoU(fromSquare, square), 0.4);
    const cv::Moments m = cv::moments(fromSquare, true);
    EXPECT_NEAR(m.m10 / m.m00, 194.5, 3);
    EXPECT_NEAR(m.m01 / m.m00, 154.5, 3);
}

TEST_F(ContourerRun, RerunsSkipMatchedMasksButMatchRewrittenOnes) {
    auto result = Contour("0.5", "0.5");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(LastLine(result.out), "Contourer: 2 matched, 0 already done, 0 failed\n");
    EXPECT_EQ(RecordLines(), 3);
    const std::string once = ReadFile(w / "Regions/aM.jpg");
    result = Contour("0.5", "0.5");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(LastLine(result.out), "Contourer: 0 matched, 2 already done, 0 failed\n");
    EXPECT_EQ(ReadFile(w / "Regions/aM.jpg"), once);
    EXPECT_EQ(RecordLines(), 3);
    // An earlier stage writes a fresh mask: it is matched again.
    cv::imwrite(w / "Regions/aM.jpg", square);
    result = Contour("0.5", "0.5");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(LastLine(result.out), "Contourer: 1 matched, 1 already done, 0 failed\n");
    EXPECT_EQ(RecordLines(), 4);
}

// The record file is written only as a regular file of its own name: through
// a symbolic link (to a file outside the working directory) nothing is
// appended, and every mask is left as it is.
TEST_F(ContourerRun, ARecordFileThatIsALinkIsNotWrittenThrough) {
    ScratchDir outside;
    WriteFile(outside / "records.csv", "kept\n");
    std::filesystem::create_symlink(outside / "records.csv", w / "Contours.csv");
    const std::string before = ReadFile(w / "Regions/aM.jpg");
    const auto result = Contour("0.5", "0.5");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("Can't write record to " + w.path() + "\\Contours.csv"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadFile(outside / "records.csv"), "kept\n");
    EXPECT_EQ(ReadFile(w / "Regions/aM.jpg"), before);
}

TEST_F(ContourerRun, SnapsToThePartitionWhereThereIsOne) {
    cv::Mat labels(300, 400, CV_16U, cv::Scalar(1));
    labels(cv::Rect(100, 60, 200, 200)).setTo(2);  // holds the whole square, and more
    cv::Mat expected = cv::Mat::zeros(300, 400, CV_8U);
    expected(cv::Rect(100, 60, 200, 200)).setTo(255);
    // The partition of mask aM.jpg is Segment\a.png, found also under a name
    // that differs only in case.
    for (const char* name : {"a.png", "A.PNG"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(w / "Segment");
        std::filesystem::remove(w / "Contours.csv");
        std::filesystem::create_directories(w / "Segment");
        cv::imwrite(w / "Regions/aM.jpg", square);
        ASSERT_TRUE(cv::imwrite(w / ("Segment/" + std::string(name)), labels));
        const auto result = Contour("1", "0");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(cv::countNonZero(ReadMask(w / "Regions/aM.jpg") != expected), 0);
    }
}

TEST_F(ContourerRun, BadTemplateOrMaskIsReportedAndLeavesMasksAlone) {
    const std::string before = ReadFile(w / "Regions/aM.jpg");
    for (const std::string& shape : {w / "missing.png", w.path()}) {
        const auto result =
            testing_support::Run(ProgramPath("Contourer"), {shape, w.path(), "0", "1"});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("Can't load mask image"), std::string::npos) << result.err;
        EXPECT_EQ(ReadFile(w / "Regions/aM.jpg"), before);
        EXPECT_FALSE(FileExists(w / "Contours.csv"));
    }
    for (const auto& weights :
         std::vector<std::vector<std::string>>{{"0", "0"}, {"x", "y"}, {"-1", "0.5"}}) {
        const auto result = testing_support::Run(
            ProgramPath("Contourer"), {w / "shape.png", w.path(), weights[0], weights[1]});
        EXPECT_EQ(result.status, 1) << weights[0];
        EXPECT_EQ(ReadFile(w / "Regions/aM.jpg"), before);
    }
    WriteFile(w / "Regions/cM.jpg", "not a picture");
    const auto result = Contour("0", "1");
    EXPECT_EQ(result.status, 2);  // one mask failed
    EXPECT_NE(result.err.find("cM.jpg"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(w / "Regions/cM.jpg"), "not a picture");
    EXPECT_EQ(RecordLines(), 3);
}

}  // namespace
