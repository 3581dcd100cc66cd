// Every program answers --help with its usage and --version with one line,
// touching no file or folder; the consumer stages refuse a working directory
// that does not exist instead of making it.
#include "support/program_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testing_support::ListDir;
using testing_support::ProgramPath;
using testing_support::RunResult;
using testing_support::ScratchDir;

// Each program gets an empty folder of its own that both runs share, so the listing at the end
// covers --help and --version together.
TEST(ProgramInfo, EveryProgramAnswersHelpAndVersionWithoutMakingAFolder) {
    for (const char* program : {"Quenda", "Batchor", "Intaker", "Saliencer", "Partitioner",
                                "Contourer", "MaskMender", "Cutter"}) {
        SCOPED_TRACE(program);
        ScratchDir dir;
        const RunResult help = testing_support::Run(ProgramPath(program), {"--help"}, dir.path());
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Usage"), std::string::npos) << help.out;
        const RunResult version =
            testing_support::Run(ProgramPath(program), {"--version"}, dir.path());
        EXPECT_EQ(version.status, 0);
        // Compared whole, including the line feed, so extra output fails; the help text is only
        // searched for one word.
        EXPECT_EQ(version.out, std::string(program) + " " + program_info::kVersion + "\n");
        EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
    }
}

TEST(ProgramInfo, ConsumerStagesRefuseAMissingWorkingDirectory) {
    ScratchDir dir;
    const std::string missing = dir / "no/such/work";
    // The working directory is the second argument of Contourer and the only one of the other two.
    // The image shape.png is not created either, so the exact message expected below also shows
    // that Contourer reports the missing directory and not the image.
    const std::vector<std::pair<const char*, std::vector<std::string>>> runs = {
        {"Contourer", {dir / "shape.png", missing, "0.5", "0.5"}},
        {"MaskMender", {missing}},
        {"Cutter", {missing}},
    };
    for (const auto& [program, args] : runs) {
        const RunResult run = testing_support::Run(ProgramPath(program), args, dir.path());
        EXPECT_EQ(run.status, 1) << program;
        EXPECT_EQ(run.err,
                  std::string(program) + ": working directory not found: " + missing + "\n");
    }
    // Checked after all three runs: not even the first folder of the missing path may have been
    // made.
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

}  // namespace
