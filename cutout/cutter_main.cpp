// Cutter wkDir [mask|map|blend]: the cut-outs of a working directory's refined
// masks, each the photograph at its own size with a soft alpha (see
// cutout/cut_out_file.h) from the source named (cutout/alpha_source.h; by
// default kDefaultAlphaSource).
#include <cstdio>
#include <string>

#include "cutout/cut_out_file.h"
#include "platform/image_file.h"
#include "stages/stage_walk.h"
#include "support/kp_log.h"
#include "support/work_folders.h"

int main(int argc, char** argv) {
    AlphaSource source = kDefaultAlphaSource;
    if (argc != 2 && !(argc == 3 && ParseAlphaSource(argv[2], &source))) {
        std::printf("Usage: Cutter wkDir [mask|map|blend]\n");
        std::printf("Example:\n");
        std::printf("    Cutter D:\\WorkSpace\\Tessel\\Test\n");
        return 1;
    }
    platform::PrepareImageLibrary();
    return stages::GuardedMain("Cutter", [&] {
        const std::string wkDir = argv[1];
        CreatePath(work_folders::In(wkDir, work_folders::kCutouts).c_str());
        IntakeRecordBook records(work_folders::In(wkDir, work_folders::kImages, kIntakeRecordFile));
        stages::ForEachFile(RefinedMasks(wkDir), [&](const platform::FoundFile& mask) {
            return CutOutMask(wkDir, mask, records, source);
        }).PrintSummary("Cutter", "cut out");
        return 0;
    });
}
