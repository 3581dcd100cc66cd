// Contourer maskImg wkDir a b: pulls every region mask of wkDir\Regions towards
// the template shape maskImg, aligned to it, with weight b, keeps the region as
// found with weight a, and snaps the result to the partition of its image where
// there is one; records what it matched in wkDir\Contours.csv (see
// matching/mask_matching.h).
#include <cstdio>
#include <string>
#include <vector>

#include "matching/mask_matching.h"
#include "platform/image_file.h"
#include "support/program_info.h"
#include "support/stage_walk.h"
#include "support/work_folders.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    const program_info::Asked asked = program_info::AskedFor(argc, argv, "Contourer");
    if (asked == program_info::Asked::Version) return 0;
    if (argc != 5 || asked == program_info::Asked::Help) {
        std::printf("Usage: Contourer maskImg wkDir a b\n");
        std::printf("    a: weight of the region as found, b: weight of the aligned mask image\n");
        std::printf("Example:\n");
        std::printf("    Contourer D:\\Masks\\cup.jpg D:\\WorkSpace\\Tessel\\Test 0.7 0.3\n");
        return program_info::UsageStatus(asked);
    }
    return stages::GuardedMain("Contourer", [&] {
        const std::string wkDir = argv[2];
        if (!program_info::WorkingDirectoryFound("Contourer", wkDir)) return 1;
        stages::MaskMatching matching;
        const std::vector<platform::FoundFile> masks =
            platform::FindFiles(stages::MaskMatching::MaskPattern(wkDir));
        if (masks.empty())
            return program_info::NothingToWorkOn("Contourer", "region masks (*M.jpg)",
                                                 work_folders::In(wkDir, work_folders::kRegions),
                                                 "Saliencer");
        if (!matching.Start(argv[1], wkDir, argv[3], argv[4])) return 1;
        const InputTally tally = stages::ForEachFile(
            masks, [&](const platform::FoundFile& found) { return matching.MatchMask(found); });
        tally.PrintSummary("Contourer", "matched");
        return program_info::WalkStatus(tally);
    });
}
