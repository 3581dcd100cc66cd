// MaskMender wkDir: refines every region mask of wkDir\Regions against its
// colour image in wkDir\NormorlizedImages and writes the outlined colour image
// and the refined mask to wkDir\RefinedReg (see refine/mend_mask_file.h).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/shared_file.h"
#include "refine/mend_mask.h"
#include "refine/mend_mask_file.h"
#include "support/kp_log.h"
#include "support/program_info.h"
#include "support/work_folders.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    const program_info::Asked asked = program_info::AskedFor(argc, argv, "MaskMender");
    if (asked == program_info::Asked::Version) return 0;
    if (argc != 2 || asked == program_info::Asked::Help) {
        std::printf("Usage: MaskMender wkDir\n");
        std::printf("Example:\n");
        std::printf("    MaskMender D:\\WorkSpace\\Tessel\\Test\n");
        return program_info::UsageStatus(asked);
    }
    const std::string wkDir = argv[1];
    if (!program_info::WorkingDirectoryFound("MaskMender", wkDir)) return 1;
    const std::string regions = work_folders::In(wkDir, work_folders::kRegions);
    const std::vector<platform::FoundFile> masks = platform::FindFiles(
        work_folders::In(regions, std::string("*") + work_folders::kMaskSuffix));
    if (masks.empty())
        return program_info::NothingToWorkOn("MaskMender", "region masks (*M.jpg)", regions,
                                             "Saliencer");
    // Parallel refiners share the log: it is emptied only by the first of a run,
    // when no other refiner uses it. A log that cannot be opened ends the run
    // with the log's own report.
    const platform::SharedFileUse logUse("MaskMend.log", true);
    KpLog log("MaskMend.log", logUse.Opened());
    g_programLog = &log;
    CreatePath(work_folders::In(wkDir, work_folders::kRefined).c_str());
    InputTally tally;
    for (const platform::FoundFile& match : masks)
        tally.Add(MendMaskFile(log, wkDir, match), match.fileName);
    g_programLog = nullptr;
    tally.PrintSummary("MaskMender", "refined");
    return program_info::WalkStatus(tally);
}
