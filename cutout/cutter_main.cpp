// Cutter wkDir [-webp] [-clear]: the cut-outs of a working directory's refined
// masks, each the photograph at its own size with a soft alpha (see
// cutout/cut_out_file.h). -webp writes lossless WebP files in place of PNG
// files; -clear writes colour 0 wherever the alpha is 0.
#include <cstdio>
#include <string>

#include "cutout/cut_out_file.h"
#include "platform/image_file.h"
#include "platform/memory.h"
#include "stages/stage_walk.h"
#include "support/kp_log.h"
#include "support/work_folders.h"

namespace {

// The options after wkDir; false for anything else.
bool ReadOptions(int argc, char** argv, CutoutOptions* options) {
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "-webp")
            options->format = CutoutFormat::WebP;
        else if (option == "-clear")
            options->clearUnderTransparent = true;
        else
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CutoutOptions options;
    if (argc < 2 || !ReadOptions(argc, argv, &options)) {
        std::printf("Usage: Cutter wkDir [-webp] [-clear]\n");
        std::printf("Example:\n");
        std::printf("    Cutter D:\\WorkSpace\\Tessel\\Test\n");
        return 1;
    }
    platform::PrepareImageLibrary();
    // The photograph, its scaled mask and the encoder's buffer are each some
    // tens of megabytes, of every photograph's own size.
    platform::ReturnLargeBlocks();
    return stages::GuardedMain("Cutter", [&] {
        const std::string wkDir = argv[1];
        CreatePath(work_folders::In(wkDir, work_folders::kCutouts).c_str());
        IntakeRecordBook records(work_folders::In(wkDir, work_folders::kImages, kIntakeRecordFile));
        stages::ForEachFile(RefinedMasks(wkDir), [&](const platform::FoundFile& mask) {
            return CutOutMask(wkDir, mask, records, options);
        }).PrintSummary("Cutter", "cut out");
        return 0;
    });
}
