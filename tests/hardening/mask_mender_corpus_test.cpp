// MaskMender over a working directory whose masks and colour images include
// every item of the bad-input corpus, in a folder whose name has a blank and
// letters beyond ASCII.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>

#include "tests/hardening/bad_inputs.h"
#include "tests/test_support.h"

namespace {

using hardening::BadInput;
using testing_support::ScratchDir;

// Small, so that the many pairs refine quickly, yet different from 1 x 1, which lets the one-pixel
// item stand for a size mismatch.
const cv::Size kSize(64, 48);

// Uses each corpus item twice, once as a mask (m-) with a good colour image and once as a colour
// image (c-) with a good mask, so a failure points to one side of the pair. The good pairs show
// that bad neighbours don't stop the run.
TEST(MaskMenderCorpus, EveryBadMaskAndImageIsReportedAndTheRestRefined) {
    ScratchDir scratch;
    const std::string dir = scratch / "w\xC3\xB6rk dir";
    std::filesystem::create_directories(dir + "/Regions");
    std::filesystem::create_directories(dir + "/NormorlizedImages");
    const BadInput good{"", BadInput::GoodPicture, true};
    auto regions = [&](const std::string& base) { return dir + "/Regions/" + base + "M.jpg"; };
    auto colours = [&](const std::string& base) {
        return dir + "/NormorlizedImages/" + base + ".jpg";
    };

    std::set<std::string> expectedOutputs;
    for (const std::string base : {"good-1", "good-2"}) {
        hardening::MakeInput(good, regions(base), hardening::SceneMask(kSize));
        hardening::MakeInput(good, colours(base), hardening::Scene(kSize, 1));
        // A refined pair gives two files, the picture and its mask, under the base name.
        expectedOutputs.insert({base + ".jpg", base + "M.jpg"});
    }
    const auto corpus = hardening::Corpus();
    for (const BadInput& item : corpus) {
        // The item as a mask, with a good colour image of the size it loads at.
        const std::string asMask = "m-" + item.name;
        hardening::MakeInput(item, regions(asMask), hardening::SceneMask(kSize));
        // The partner takes the size at which the mask loads. For one-pixel that is 1 x 1, so this
        // pair matches and is expected to be refined.
        hardening::MakeInput(good, colours(asMask),
                             hardening::Scene(hardening::LoadedSize(item, kSize), 2));
        if (item.loads) expectedOutputs.insert({asMask + ".jpg", asMask + "M.jpg"});
        // The item as a colour image, with a good mask.
        const std::string asColour = "c-" + item.name;
        hardening::MakeInput(good, regions(asColour), hardening::SceneMask(kSize));
        hardening::MakeInput(item, colours(asColour), hardening::Scene(kSize, 3));
        // Loading isn't enough here: the one-pixel picture loads, but its mask is 64 x 48, so that
        // pair gives no output.
        if (item.loads && hardening::LoadedSize(item, kSize) == kSize)
            expectedOutputs.insert({asColour + ".jpg", asColour + "M.jpg"});
    }

    const auto run = testing_support::Run(testing_support::ProgramPath("MaskMender"), {dir}, dir);
    ASSERT_EQ(run.status, 2) << run.err;  // some inputs failed
    const std::string log = testing_support::ReadFile(dir + "/MaskMend.log");
    const std::string wk = dir;  // the program joins its paths with backslashes
    for (const BadInput& item : corpus) {
        SCOPED_TRACE(item.name);
        const std::string maskPath = wk + "\\Regions\\m-" + item.name + "M.jpg";
        // Comparing two booleans checks both directions: the error must be there for a mask that
        // doesn't load and must be absent for one that does.
        EXPECT_EQ(
            log.find("] Error: Can't load input file: " + maskPath + "\n") != std::string::npos,
            !item.loads);
        const std::string colourPath = wk + "\\NormorlizedImages\\c-" + item.name + ".jpg";
        // Expected for good and bad colour images alike, so the log names the input even when it
        // fails.
        EXPECT_NE(log.find("] Processing: " + colourPath + "\n"), std::string::npos);
        // A colour image of the wrong size is reported with the same message as one that can't be
        // decoded.
        const bool fits = item.loads && hardening::LoadedSize(item, kSize) == kSize;
        EXPECT_EQ(
            log.find("] Error: Can't load input file: " + colourPath + "\n") != std::string::npos,
            !fits);
    }
    std::set<std::string> written;
    for (const std::string& name : testing_support::ListDir(dir + "/RefinedReg"))
        written.insert(name);
    // Each refinement's record of its inputs beside its outputs.
    for (const std::string& name : expectedOutputs)
        if (name.substr(name.size() - 5) == "M.jpg") {
            // Erasing does two things: the count of 1 proves that the record exists, and its
            // removal leaves only pictures for the exact comparison below. For good-1M.jpg the
            // record is .good-1.from.
            EXPECT_EQ(written.erase("." + name.substr(0, name.size() - 5) + ".from"), 1u) << name;
        }
    EXPECT_EQ(written, expectedOutputs);
    for (const std::string& name : expectedOutputs) {
        // Matches both m-one-pixel.jpg and m-one-pixelM.jpg, the only outputs of 1 x 1.
        const bool small = name.rfind("m-one-pixel", 0) == 0;
        EXPECT_TRUE(
            hardening::IsCompleteImage(dir + "/RefinedReg/" + name, small ? cv::Size(1, 1) : kSize))
            << name;
    }
}

TEST(MaskMenderCorpus, UnreadableMaskAndImage) {
    ScratchDir scratch;
    const std::string program = testing_support::ProgramPath("MaskMender");
    std::string why;
    if (!testing_support::CanRunUnprivileged(program, &why)) GTEST_SKIP() << why;
    // Root isn't skipped here, because the program is started through RunUnprivileged. Another
    // user who can still read the probe file would make the locked inputs loadable.
    if (::geteuid() != 0 && hardening::PermissionsAreIgnored(scratch.path()))
        GTEST_SKIP() << "files without read permission stay readable for this user";
    const std::string dir = scratch.path();
    std::filesystem::create_directories(dir + "/Regions");
    std::filesystem::create_directories(dir + "/NormorlizedImages");
    const BadInput good{"", BadInput::GoodPicture, true};
    // One pair with a locked mask, one with a locked image and one untouched, so each side is
    // tested alone.
    for (const std::string base : {"locked-mask", "locked-image", "fine"}) {
        hardening::MakeInput(good, dir + "/Regions/" + base + "M.jpg", hardening::SceneMask(kSize));
        hardening::MakeInput(good, dir + "/NormorlizedImages/" + base + ".jpg",
                             hardening::Scene(kSize, 4));
    }
    // The permissions are taken away only after all files have been written.
    std::filesystem::permissions(dir + "/Regions/locked-maskM.jpg", std::filesystem::perms::none);
    std::filesystem::permissions(dir + "/NormorlizedImages/locked-image.jpg",
                                 std::filesystem::perms::none);
    const auto run = testing_support::RunUnprivileged(program, {dir}, dir, dir);
    ASSERT_EQ(run.status, 2) << run.err;  // some inputs failed
    const std::string log = testing_support::ReadFile(dir + "/MaskMend.log");
    for (const std::string& path :
         {dir + "\\Regions\\locked-maskM.jpg", dir + "\\NormorlizedImages\\locked-image.jpg"})
        EXPECT_NE(log.find("] Error: Can't load input file: " + path + "\n"), std::string::npos)
            << path;
    // The exact list shows that the locked pairs left neither a picture nor a record, while the
    // readable pair was refined in the same run.
    EXPECT_EQ(testing_support::ListDir(dir + "/RefinedReg"),
              (std::vector<std::string>{".fine.from", "fine.jpg", "fineM.jpg"}));
}

}  // namespace
