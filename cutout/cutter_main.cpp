// Cutter wkDir [mask|map|blend]: the cut-outs of a working directory's refined
// masks, each the photograph at its own size with a soft alpha (see
// cutout/cut_out_file.h) from the source named (cutout/alpha_source.h; by
// default kDefaultAlphaSource).
#include <cstdio>
#include <string>
#include <vector>

#include "cutout/cut_out_file.h"
#include "platform/image_file.h"
#include "stages/stage_walk.h"
#include "support/kp_log.h"
#include "support/program_info.h"
#include "support/work_folders.h"

int main(int argc, char** argv) {
    const program_info::Asked asked = program_info::AskedFor(argc, argv, "Cutter");
    if (asked == program_info::Asked::Version) return 0;
    AlphaSource source = kDefaultAlphaSource;
    if (asked == program_info::Asked::Help ||
        (argc != 2 && !(argc == 3 && ParseAlphaSource(argv[2], &source)))) {
        std::printf("Usage: Cutter wkDir [mask|map|blend]\n");
        std::printf("Example:\n");
        std::printf("    Cutter D:\\WorkSpace\\Tessel\\Test\n");
        return program_info::UsageStatus(asked);
    }
    platform::PrepareImageLibrary();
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
            return CutOutMask(wkDir, mask, records, source);
        });
        tally.PrintSummary("Cutter", "cut out");
        return program_info::WalkStatus(tally);
    });
}
