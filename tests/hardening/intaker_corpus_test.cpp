// Intaker over a folder of photographs holding every item of the bad-input
// corpus, into a destination whose name has a blank and letters beyond ASCII.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>

#include "tests/hardening/bad_inputs.h"
#include "tests/test_support.h"

namespace {

using hardening::BadInput;
using testing_support::ScratchDir;

const cv::Size kSize(96, 64);

std::string Underscored(std::string name) {
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

TEST(IntakerCorpus, BadInputsAreSkippedOrReportedAndTheRestImported) {
    ScratchDir scratch;
    const std::string source = scratch / "s\xC3\xBC ource";
    const std::string destination = scratch / "d\xC3\xA9st dir";
    std::filesystem::create_directories(source);
    const BadInput good{"", BadInput::GoodPicture, true};
    const auto corpus = hardening::Corpus();
    std::set<std::string> expectedOutputs;
    expectedOutputs.insert("Intake.csv");
    for (const std::string base : {"good-1", "good-2"}) {
        hardening::MakeInput(good, source + "/" + base + ".jpg", hardening::Scene(kSize, 5));
        expectedOutputs.insert(base + ".jpg");
    }
    for (const BadInput& item : corpus) {
        hardening::MakeInput(item, source + "/" + item.name + ".jpg", hardening::Scene(kSize, 6));
        // A picture whose scan ends early is damaged, not a picture with a grey lower part.
        if (item.loads && item.kind != BadInput::OnePixel && item.kind != BadInput::TruncatedScan)
            expectedOutputs.insert(Underscored(item.name) + ".jpg");
    }

    // A length of 16 leaves every picture of the corpus but the 1 x 1 one big enough.
    const auto run = testing_support::Run(testing_support::ProgramPath("Intaker"),
                                          {source + "\\*.jpg", destination, "16"});
    // Some inputs failed, each named; the decoder's own warnings stay off the console.
    ASSERT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("Damaged input file: " + source +
                           "\\truncated-scan.jpg (Premature end of JPEG file)\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Can't load input file: " + source + "\\text.jpg\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Corrupt JPEG"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("folder.jpg"), std::string::npos) << run.err;
    const auto written = testing_support::ListDir(destination);
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), expectedOutputs);
    // 96 x 64 scaled to a shorter side of 16: 24 x 16.
    for (const std::string& name : expectedOutputs) {
        if (name == "Intake.csv") continue;
        const cv::Mat image = cv::imread(destination + "/" + name, cv::IMREAD_UNCHANGED);
        EXPECT_EQ(image.size(), cv::Size(24, 16)) << name;
    }
    EXPECT_NE(run.out.find("Input image " + source + "\\one-pixel.jpg is too small: 1*1\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("All " + std::to_string(corpus.size() + 2) +
                           " results have been saved to " + destination),
              std::string::npos)
        << run.out;

    // A second run finds everything done and leaves it as it is.
    const std::string before = testing_support::ReadFile(destination + "/good-1.jpg");
    const auto again = testing_support::Run(testing_support::ProgramPath("Intaker"),
                                            {source + "\\*.jpg", destination, "16"});
    ASSERT_EQ(again.status, 2) << again.err;
    EXPECT_EQ(testing_support::ListDir(destination), written);
    EXPECT_EQ(testing_support::ReadFile(destination + "/good-1.jpg"), before);
}

TEST(IntakerCorpus, UnreadablePhotographIsSkipped) {
    ScratchDir scratch;
    const std::string program = testing_support::ProgramPath("Intaker");
    std::string why;
    if (!testing_support::CanRunUnprivileged(program, &why)) GTEST_SKIP() << why;
    if (::geteuid() != 0 && hardening::PermissionsAreIgnored(scratch.path()))
        GTEST_SKIP() << "files without read permission stay readable for this user";
    const BadInput good{"", BadInput::GoodPicture, true};
    for (const std::string base : {"locked", "fine"})
        hardening::MakeInput(good, scratch / (base + ".jpg"), hardening::Scene(kSize, 7));
    std::filesystem::permissions(scratch / "locked.jpg", std::filesystem::perms::none);
    const auto run = testing_support::RunUnprivileged(
        program, {scratch / "*.jpg", scratch / "out", "16"}, "", scratch.path());
    ASSERT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("Can't load input file: " + scratch / "locked.jpg"), std::string::npos)
        << run.err;
    EXPECT_EQ(testing_support::ListDir(scratch / "out"),
              (std::vector<std::string>{"Intake.csv", "fine.jpg"}));
}

}  // namespace
