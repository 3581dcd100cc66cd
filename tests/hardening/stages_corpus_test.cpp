// The three middle stage programs over working directories whose inputs
// include every item of the bad-input corpus, in a folder whose name has a
// blank and letters beyond ASCII.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>

#include "tests/hardening/bad_inputs.h"
#include "tests/test_support.h"

namespace {

using hardening::BadInput;
using testing_support::ScratchDir;

// Runs Saliencer, Partitioner and Contourer as programs over a folder that mixes pictures that
// load with inputs that do not. A test fills the stage's input folder, runs the program and holds
// the result against each item's loads flag: what the error stream names, which files lie in the
// output folder, and the exit status, which is 2 once an input has failed. The Contourer tests
// compare file bytes as well, because that stage's inputs and results are the same files in
// Regions.
const cv::Size kSize(64, 48);
// Used for the template picture, whose path is given whole, so the empty name ends up in no path.
const BadInput kGood{"", BadInput::GoodPicture, true};

class StagesCorpus : public ::testing::Test {
  protected:
    // create_directories makes the parent too, so dir itself comes into being here. Saliency and
    // Segment are left out: the stages have to make them.
    void SetUp() override {
        std::filesystem::create_directories(dir + "/NormorlizedImages");
        std::filesystem::create_directories(dir + "/Regions");
    }
    // Every corpus item, and two good pictures, in the given folder.
    std::vector<BadInput> Fill(const std::string& folder, const cv::Mat& picture,
                               const std::string& suffix) {
        std::vector<BadInput> items = hardening::Corpus();
        // The two good pictures ensure that a run has something to write, whatever the corpus
        // holds.
        items.push_back({"good-1", BadInput::GoodPicture, true});
        items.push_back({"good-2", BadInput::GoodPicture, true});
        for (const BadInput& item : items)
            hardening::MakeInput(item, dir + "/" + folder + "/" + item.name + suffix, picture);
        return items;
    }
    // The program runs with dir as its working folder.
    testing_support::RunResult Run(const char* program, const std::vector<std::string>& args) {
        return testing_support::Run(testing_support::ProgramPath(program), args, dir);
    }
    static bool Says(const std::string& text, const std::string& line) {
        return text.find(line) != std::string::npos;
    }
    // A set, so that the tests can collect the expected names in corpus order and still compare
    // them with the folder listing.
    static std::set<std::string> Names(const std::string& folder) {
        const auto names = testing_support::ListDir(folder);
        return std::set<std::string>(names.begin(), names.end());
    }

    ScratchDir scratch;
    // Built from scratch, so it has to be declared after it: members are initialised in the order
    // of declaration. The two escapes are one letter in UTF-8.
    const std::string dir = scratch / "w\xC3\xB6rk dir";
};

TEST_F(StagesCorpus, SaliencerCutsEveryPictureThatLoadsAndReportsTheRest) {
    const auto items = Fill("NormorlizedImages", hardening::Scene(kSize, 1), ".jpg");
    const auto run = Run("Saliencer", {"*.jpg", dir});
    ASSERT_EQ(run.status, 2) << run.err;  // some inputs failed
    std::set<std::string> masks;
    std::set<std::string> maps;
    for (const BadInput& item : items) {
        SCOPED_TRACE(item.name);
        // The program joins folder and name with backslashes, so the expected message does too,
        // although the file was made with slashes.
        const std::string input = dir + "\\NormorlizedImages\\" + item.name + ".jpg";
        // An equality, so it checks both ways: an item that fails must be named, and one that
        // loads must not be. The line break at the end of the text keeps a longer path from
        // matching.
        EXPECT_EQ(Says(run.err, "Can't load input file: " + input + "\n"), !item.loads) << run.err;
        if (!item.loads) continue;
        // A picture good-1.jpg gives Regions/good-1M.jpg and Saliency/good-1.png.
        masks.insert(item.name + "M.jpg");
        maps.insert(item.name + ".png");
        const cv::Size size = hardening::LoadedSize(item, kSize);
        EXPECT_TRUE(hardening::IsCompleteImage(dir + "/Regions/" + item.name + "M.jpg", size));
        EXPECT_TRUE(hardening::IsCompleteImage(dir + "/Saliency/" + item.name + ".png", size));
    }
    // Comparing whole sets also catches files that should not be there, such as output for a
    // failed input or a leftover temporary file.
    EXPECT_EQ(Names(dir + "/Regions"), masks);
    EXPECT_EQ(Names(dir + "/Saliency"), maps);
}

TEST_F(StagesCorpus, PartitionerLabelsEveryPictureThatLoadsAndReportsTheRest) {
    const auto items = Fill("NormorlizedImages", hardening::Scene(kSize, 2), ".jpg");
    const auto run = Run("Partitioner", {dir + "\\NormorlizedImages\\*.jpg", dir + "\\Segment"});
    ASSERT_EQ(run.status, 2) << run.err;  // the inputs that do not load
    std::set<std::string> written;
    for (const BadInput& item : items) {
        SCOPED_TRACE(item.name);
        const std::string input = dir + "\\NormorlizedImages\\" + item.name + ".jpg";
        EXPECT_EQ(Says(run.err, "Can't load input file: " + input + "\n"), !item.loads) << run.err;
        if (!item.loads) continue;
        written.insert(item.name + ".png");
        EXPECT_TRUE(hardening::IsCompleteImage(dir + "/Segment/" + item.name + ".png",
                                               hardening::LoadedSize(item, kSize)));
    }
    EXPECT_EQ(Names(dir + "/Segment"), written);
}

TEST_F(StagesCorpus, ContourerMatchesEveryMaskThatLoadsOnceAndLeavesTheRest) {
    const auto items = Fill("Regions", hardening::SceneMask(kSize), "M.jpg");
    // The template has a size of its own, 40x40 against the 64x48 of the masks.
    hardening::MakeInput(kGood, dir + "/template.jpg", hardening::SceneMask(cv::Size(40, 40)));
    std::map<std::string, std::string> before;
    // The corpus has an item that is a folder, which has no bytes to read.
    for (const std::string& name : Names(dir + "/Regions"))
        if (!std::filesystem::is_directory(dir + "/Regions/" + name))
            before[name] = testing_support::ReadFile(dir + "/Regions/" + name);

    const std::vector<std::string> args = {dir + "\\template.jpg", dir, "0.5", "0.5"};
    const auto run = Run("Contourer", args);
    ASSERT_EQ(run.status, 2) << run.err;  // the masks that do not load failed
    std::map<std::string, std::string> after;
    for (const BadInput& item : items) {
        SCOPED_TRACE(item.name);
        const std::string name = item.name + "M.jpg";
        const std::string input = dir + "\\Regions\\" + name;
        EXPECT_EQ(Says(run.err, "Can't load input file: " + input + "\n"), !item.loads) << run.err;
        // The folder must be reported like the other failures, hence the check above comes first,
        // but it has no content to compare below.
        if (item.kind == BadInput::Folder) continue;
        after[name] = testing_support::ReadFile(dir + "/Regions/" + name);
        if (item.loads) {
            EXPECT_TRUE(hardening::IsCompleteImage(dir + "/Regions/" + name,
                                                   hardening::LoadedSize(item, kSize)));
        } else {
            EXPECT_EQ(after[name], before[name]) << "a mask that does not load is left as it is";
        }
    }
    // Every mask is matched once: a second run leaves every file as it is.
    const auto again = Run("Contourer", args);
    // Still 2, since the masks that do not load fail again in the second run.
    ASSERT_EQ(again.status, 2) << again.err;
    EXPECT_EQ(again.out.find("Contour: "), std::string::npos) << again.out;
    for (const auto& [name, bytes] : after)
        EXPECT_EQ(testing_support::ReadFile(dir + "/Regions/" + name), bytes)
            << name << " was matched a second time";
}

TEST_F(StagesCorpus, ContourerWithABadMaskImageLeavesEveryMask) {
    Fill("Regions", hardening::SceneMask(kSize), "M.jpg");
    std::map<std::string, std::string> before;
    for (const std::string& name : Names(dir + "/Regions"))
        if (!std::filesystem::is_directory(dir + "/Regions/" + name))
            before[name] = testing_support::ReadFile(dir + "/Regions/" + name);
    // Only the items that do not load are tried as the template; the masks in Regions stay the
    // same from one run to the next.
    for (const BadInput& item : hardening::Corpus()) {
        if (item.loads) continue;
        SCOPED_TRACE(item.name);
        // Joined with a slash, and the message is expected to repeat the argument exactly as it
        // was given.
        const std::string maskImage = dir + "/template-" + item.name + ".jpg";
        hardening::MakeInput(item, maskImage, hardening::SceneMask(kSize));
        const auto run = Run("Contourer", {maskImage, dir, "0.5", "0.5"});
        EXPECT_TRUE(Says(run.err, "Can't load mask image: " + maskImage)) << run.err;
        // Checked after each run, so a failure is traced to the template that caused it.
        for (const auto& [name, bytes] : before)
            EXPECT_EQ(testing_support::ReadFile(dir + "/Regions/" + name), bytes) << name;
    }
}

}  // namespace
