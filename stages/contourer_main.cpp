// Contourer maskImg wkDir a b: pulls every region mask of wkDir\Regions towards
// the template shape maskImg, aligned to it, with weight b, keeps the region as
// found with weight a, and snaps the result to the partition of its image where
// there is one; records what it matched in wkDir\Contours.csv (see
// stages/mask_matching.h).
#include <cstdio>

#include "platform/image_file.h"
#include "stages/mask_matching.h"
#include "stages/stage_walk.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc != 5) {
        std::printf("Usage: Contourer maskImg wkDir a b\n");
        std::printf("    a: weight of the region as found, b: weight of the aligned mask image\n");
        std::printf("Example:\n");
        std::printf("    Contourer D:\\Masks\\cup.jpg D:\\WorkSpace\\Tessel\\Test 0.7 0.3\n");
        return 1;
    }
    return stages::GuardedMain("Contourer", [&] {
        stages::MaskMatching matching;
        if (!matching.Start(argv[1], argv[2], argv[3], argv[4])) return 1;
        stages::ForEachFile(matching.MaskPattern(), [&](const platform::FoundFile& found) {
            return matching.MatchMask(found);
        }).PrintSummary("Contourer", "matched");
        return 0;
    });
}
