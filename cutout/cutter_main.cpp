// Cutter wkDir [mask|map|blend] [-webp] [-clear]: the cut-outs of a working
// directory's refined masks, each the photograph at its own size with a soft
// alpha (see cutout/cut_out_file.h) from the source named (cutout/alpha_source.h;
// by default kDefaultAlphaSource). -webp writes lossless WebP files in place of
// PNG files; -clear writes colour 0 wherever the alpha is 0.
#include <cstdio>
#include <string>
#include <vector>

#include "cutout/cut_out_file.h"
#include "platform/image_file.h"
#include "platform/memory.h"
#include "support/kp_log.h"
#include "support/program_info.h"
#include "support/stage_walk.h"
#include "support/work_folders.h"

namespace {

// The alpha source and the options after wkDir; false for anything else.
bool ReadOptions(int argc, char** argv, AlphaSource* source, CutoutOptions* options) {
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "-webp")
            options->format = CutoutFormat::WebP;
        else if (option == "-clear")
            options->clearUnderTransparent = true;
        else if (i != 2 || !ParseAlphaSource(option, source))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const program_info::Asked asked = program_info::AskedFor(argc, argv, "Cutter");
    if (asked == program_info::Asked::Version) return 0;
    AlphaSource source = kDefaultAlphaSource;
    CutoutOptions options;
    if (asked == program_info::Asked::Help || argc < 2 ||
        !ReadOptions(argc, argv, &source, &options)) {
        std::printf("Usage: Cutter wkDir [mask|map|blend] [-webp] [-clear]\n");
        std::printf("Example:\n");
        std::printf("    Cutter D:\\WorkSpace\\Tessel\\Test\n");
        return program_info::UsageStatus(asked);
    }
    platform::PrepareImageLibrary();
    // The photograph, its scaled mask and the encoder's buffer are each some
    // tens of megabytes, of every photograph's own size.
    platform::ReturnLargeBlocks();
    return stages::GuardedMain("Cutter", [&] {
        const std::string wkDir = argv[1];
        if (!program_info::WorkingDirectoryFound("Cutter", wkDir)) return 1;
        const std::vector<platform::FoundFile> masks = RefinedMasks(wkDir);
        if (masks.empty())
            return program_info::NothingToWorkOn("Cutter", "refined masks",
                                                 work_folders::In(wkDir, work_folders::kRefined),
                                                 "MaskMender");
        const std::string recordPath =
            work_folders::In(wkDir, work_folders::kImages, kIntakeRecordFile);
        if (!platform::PathExists(recordPath))
            return program_info::NothingToWorkOn("Cutter", "import records", recordPath, "Intaker");
        CreatePath(work_folders::In(wkDir, work_folders::kCutouts).c_str());
        IntakeRecordBook records(recordPath);
        const InputTally tally = stages::ForEachFile(masks, [&](const platform::FoundFile& mask) {
            return CutOutMask(wkDir, mask, records, source, options);
        });
        tally.PrintSummary("Cutter", "cut out");
        return program_info::WalkStatus(tally);
    });
}
