// The import as the chain sees it: photographs of several formats, taken in by
// Intaker, go through every stage to a cut-out.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/test_support.h"

namespace {

using testing_support::ListDir;
using testing_support::ProgramPath;
using testing_support::ScratchDir;

// A PNG with an alpha of its own and a JPEG named .jpeg, in a folder given as
// the source: each gets its mask, its refinement and its cut-out, at its own
// size, and the PNG's clear part stays clear in the cut-out.
TEST(IntakeChain, APngWithAlphaAndAJpegFileReachTheirCutOuts) {
    ScratchDir dir;
    const std::string examples = std::string(QUENDA_SOURCE_DIR) + "/examples";
    std::filesystem::create_directories(dir / "Release");
    std::filesystem::create_directories(dir / "run/photos");
    for (const char* program :
         {"Intaker", "Saliencer", "Partitioner", "Contourer", "MaskMender", "Cutter"})
        std::filesystem::create_symlink(ProgramPath(program),
                                        dir / (std::string("Release/") + program));
    const cv::Mat coffee = cv::imread(examples + "/photos/coffee.jpg", cv::IMREAD_COLOR);
    ASSERT_EQ(coffee.size(), cv::Size(600, 400));
    cv::Mat bgra;
    cv::cvtColor(coffee, bgra, cv::COLOR_BGR2BGRA);
    // A clear strip through the middle, where the cup is; the colours beneath it stay.
    std::vector<cv::Mat> planes;
    cv::split(bgra, planes);
    planes[3].colRange(280, 320).setTo(0);
    cv::merge(planes, bgra);
    ASSERT_TRUE(cv::imwrite(dir / "run/photos/coffee.png", bgra));
    std::filesystem::copy_file(examples + "/photos/chelsea.jpg", dir / "run/photos/chelsea.jpeg");

    testing_support::WriteFile(dir / "run/set.ini",
                               "[s]\nCPU_CORE = 2\nWorkingDirectory = W\nSourceImages = photos\n"
                               "MaskImg = " +
                                   examples +
                                   "/masks/disc.png\nAffineWeight = 0.3\n"
                                   "Intaker = true\nSaliencier = true\nPartitioner = true\n"
                                   "Contouring = true\nMaskMend = true\nCutout = true\n");
    const auto result =
        testing_support::Run(ProgramPath("Quenda"), {"set.ini", "log.txt", "s"}, dir / "run");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(ListDir(dir / "run/W/NormorlizedImages"),
              (std::vector<std::string>{"Intake.csv", "chelsea.jpg", "coffee.jpg"}));
    EXPECT_EQ(ListDir(dir / "run/W/RefinedReg"),
              (std::vector<std::string>{".chelsea.from", ".coffee.from", "chelsea.jpg",
                                        "chelseaM.jpg", "coffee.jpg", "coffeeM.jpg"}));
    ASSERT_EQ(
        ListDir(dir / "run/W/Cutouts"),
        (std::vector<std::string>{".chelsea.from", ".coffee.from", "chelsea.png", "coffee.png"}));
    const cv::Mat chelsea = cv::imread(dir / "run/W/Cutouts/chelsea.png", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(chelsea.size(), cv::Size(451, 300));
    const cv::Mat cut = cv::imread(dir / "run/W/Cutouts/coffee.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(cut.type(), CV_8UC4);
    ASSERT_EQ(cut.size(), coffee.size());
    cv::Mat alpha;
    cv::extractChannel(cut, alpha, 3);
    EXPECT_EQ(cv::countNonZero(alpha.colRange(280, 320)), 0);
    // The cup on either side of the strip is cut out.
    EXPECT_GT(cv::countNonZero(alpha.colRange(240, 280)), 40 * 50);
    EXPECT_GT(cv::countNonZero(alpha.colRange(320, 360)), 40 * 50);
}

}  // namespace
