// The takeover of an abandoned claim when a new claimant comes in between: the
// taker moves the dead claimant's marker away, and a process that finds no
// marker at that moment creates its own. That claim holds; the taker leaves
// the mask. The moment is made here by the file system itself: this test's
// rename() runs the rival's claim right after the marker has been moved away.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <opencv2/core.hpp>
#include <string>

#include "platform/host_name.h"
#include "support/mask_claim.h"
#include "tests/test_support.h"

namespace {

// Run once, after the next rename that moves a claim marker aside.
std::function<void()> g_afterMarkerMovedAside;

}  // namespace

// Every rename of this program comes here (the file-system code is linked in).
extern "C" int rename(const char* from, const char* to) {
    using RenameFunction = int (*)(const char*, const char*);
    static const RenameFunction real =
        reinterpret_cast<RenameFunction>(::dlsym(RTLD_NEXT, "rename"));
    const int result = real(from, to);
    if (result == 0 && g_afterMarkerMovedAside &&
        std::string(to).find(".claim.part-") != std::string::npos) {
        const std::function<void()> rival = std::move(g_afterMarkerMovedAside);
        g_afterMarkerMovedAside = nullptr;
        rival();
    }
    return result;
}

namespace {

using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

TEST(ClaimTakeover, LeavesAClaimMadeWhileTheDeadOnesMarkerWasAside) {
    const long dead = testing_support::Run("/bin/true", {}).pid;
    const std::string rival = "n9 4711";
    for (const bool outputSaved : {false, true}) {
        SCOPED_TRACE(outputSaved ? "the dead claimant had saved the colour image"
                                 : "the dead claimant died before its save");
        ScratchDir dir;
        std::filesystem::create_directories(dir / "RefinedReg");
        const std::string marker = dir / "RefinedReg/.a.claim";
        WriteFile(marker, platform::ThisHostName() + " " + std::to_string(dead));
        if (outputSaved) WriteFile(dir / "RefinedReg/a.jpg", "claimed");
        // The rival writes its marker exclusively, as any claimant does.
        g_afterMarkerMovedAside = [&] {
            std::FILE* file = std::fopen(marker.c_str(), "wx");
            ASSERT_NE(file, nullptr);
            std::fputs(rival.c_str(), file);
            std::fclose(file);
        };
        MaskClaim claim(dir.path(), "a", "the inputs");
        EXPECT_EQ(claim.Begin(), platform::ClaimResult::Lost);
        EXPECT_FALSE(g_afterMarkerMovedAside) << "the marker was never moved aside";
        EXPECT_FALSE(claim.Held());
        EXPECT_EQ(ReadFile(marker), rival);
        EXPECT_EQ(ListDir(dir / "RefinedReg"), outputSaved
                                                   ? (std::vector<std::string>{".a.claim", "a.jpg"})
                                                   : std::vector<std::string>{".a.claim"});
    }
}

}  // namespace
