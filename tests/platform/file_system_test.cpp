#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

class FindFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quenda-fs-XXXXXX";
        root_ = ::mkdtemp(pattern);
        for (const char* name : {"aM.jpg", "BM.JPG", "c.jpg", "dm.Jpg"})
            std::ofstream(root_ + "/" + name) << "x";
        platform::MakeDirectory(root_ + "/folderM.jpg");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string root_;
};

TEST_F(FindFilesTest, MatchesWithoutCaseAndKeepsThePatternsFolderText) {
    const std::string folder = root_ + "\\";  // backslash form, as the programs build it
    const auto found = platform::FindFiles(folder + "*M.jpg");
    std::vector<std::string> names;
    for (const auto& f : found) {
        names.push_back(f.fileName);
        EXPECT_EQ(f.filePath, folder + f.fileName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"BM.JPG", "aM.jpg", "dm.Jpg", "folderM.jpg"}));
    EXPECT_TRUE(platform::FindFiles(folder + "*.png").empty());
    EXPECT_TRUE(platform::FindFiles(root_ + "\\missing\\*.jpg").empty());
}

TEST_F(FindFilesTest, AtomicWritesReplaceOrClaim) {
    const std::string path = root_ + "\\out.bin";
    EXPECT_TRUE(platform::WriteFileAtomically(path, {1, 2, 3}, true));
    EXPECT_FALSE(platform::WriteFileAtomically(path, {4}, true));  // the claim is taken
    EXPECT_TRUE(platform::WriteFileAtomically(path, {5, 6}, false));
    std::ifstream in(root_ + "/out.bin", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, std::string("\x05\x06"));
    // No temporary file is left behind.
    EXPECT_EQ(platform::FindFiles(root_ + "/*part*").size(), 0u);
}

}  // namespace
