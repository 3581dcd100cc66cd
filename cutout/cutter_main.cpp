// Cutter wkDir: the cut-outs of a working directory's refined masks, each the
// photograph at its own size with a soft alpha (see cutout/cut_out_file.h).
#include <cstdio>
#include <string>

#include "cutout/cut_out_file.h"
#include "platform/image_file.h"
#include "stages/stage_walk.h"
#include "support/kp_log.h"
#include "support/work_folders.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("Usage: Cutter wkDir\n");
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
            return CutOutMask(wkDir, mask, records);
        }).PrintSummary("Cutter", "cut out");
        return 0;
    });
}
