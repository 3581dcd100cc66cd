#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/host_name.h"

namespace {

class FindFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/quenda-fs-XXXXXX";
        root_ = ::mkdtemp(pattern);
        for (const char* name : {"aM.jpg", "BM.JPG", "c.jpg", "dm.Jpg"})
            std::ofstream(root_ + "/" + name) << "x";
        // A folder whose name also fits "*M.jpg", to pin down that the search lists folders too.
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
    // The order is that of the bytes, capitals before small letters (B is 66, a is 97), although
    // the matching ignores case. c.jpg lacks the M.
    EXPECT_EQ(names, (std::vector<std::string>{"BM.JPG", "aM.jpg", "dm.Jpg", "folderM.jpg"}));
    EXPECT_TRUE(platform::FindFiles(folder + "*.png").empty());
    EXPECT_TRUE(platform::FindFiles(root_ + "\\missing\\*.jpg").empty());
}

// A found name is one path component: a name with a backslash is never handed
// out as a path (it would name another file, even one outside the folder); it
// is named, to the caller that asks or on the error stream.
TEST_F(FindFilesTest, NamesWithABackslashAreRefusedAndNamed) {
    for (const char* name : {"..\\up.jpg", "holiday\\beach.jpg"})
        std::ofstream(root_ + "/" + name) << "x";
    const std::string folder = root_ + "\\";
    std::vector<std::string> refused;
    const auto found = platform::FindFiles(folder + "*.jpg", &refused);
    std::vector<std::string> names;
    for (const auto& f : found) names.push_back(f.fileName);
    EXPECT_EQ(names,
              (std::vector<std::string>{"BM.JPG", "aM.jpg", "c.jpg", "dm.Jpg", "folderM.jpg"}));
    EXPECT_EQ(refused,
              (std::vector<std::string>{folder + "..\\up.jpg", folder + "holiday\\beach.jpg"}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::FindFiles(folder + "*.jpg").size(), found.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              platform::RefusedNameLine(refused[0]) + platform::RefusedNameLine(refused[1]));
    EXPECT_EQ(platform::RefusedNameLine(refused[1]),
              "Can't take file " + refused[1] +
                  ": its name holds a backslash, which the programs read as a folder "
                  "separator; rename the file\n");
}

TEST_F(FindFilesTest, AtomicWritesReplaceOrClaim) {
    const std::string path = root_ + "\\out.bin";
    // With true the write succeeds only if the name is free; with false it replaces what is there.
    EXPECT_TRUE(platform::WriteFileAtomically(path, {1, 2, 3}, true));
    EXPECT_FALSE(platform::WriteFileAtomically(path, {4}, true));  // the claim is taken
    EXPECT_TRUE(platform::WriteFileAtomically(path, {5, 6}, false));
    std::ifstream in(root_ + "/out.bin", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    // Two bytes in all: the third byte of the first write is gone, and the refused {4} left no
    // trace.
    EXPECT_EQ(content, std::string("\x05\x06"));
    // No temporary file is left behind.
    EXPECT_EQ(platform::FindFiles(root_ + "/*part*").size(), 0u);
}

// Computers sharing a folder never make the same temporary name: it carries the
// host name beside the process id.
TEST_F(FindFilesTest, TemporaryNamesCarryHostAndProcess) {
    const std::string first = platform::TemporaryNameBeside(root_ + "\\out.jpg");
    const std::string prefix = root_ + "/out.jpg.part-" + platform::ThisHostName() + "-" +
                               std::to_string(::getpid()) + "-";
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(first.rfind(prefix, 0), 0u) << first;
    EXPECT_NE(platform::TemporaryNameBeside(root_ + "\\out.jpg"), first);
}

TEST_F(FindFilesTest, SecondsSinceModified) {
    const std::string path = root_ + "/c.jpg";
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(90));
    double seconds = 0;
    ASSERT_TRUE(platform::SecondsSinceModified(path, &seconds));
    EXPECT_GE(seconds, 90);
    EXPECT_LT(seconds, 90 + 600);  // however slow the machine
    EXPECT_FALSE(platform::SecondsSinceModified(root_ + "/missing", &seconds));
}

}  // namespace
