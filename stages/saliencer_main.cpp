// Saliencer pattern wkDir: the saliency cut of every normalised image of the
// working directory that matches the pattern (see stages/saliency_cut.h).
#include <cstdio>
#include <string>

#include "platform/image_file.h"
#include "platform/memory.h"
#include "stages/saliency_cut.h"
#include "stages/stage_walk.h"
#include "support/kp_log.h"
#include "support/program_info.h"
#include "support/work_folders.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    platform::KeepFreedMemory();
    const program_info::Asked asked = program_info::AskedFor(argc, argv, "Saliencer");
    if (asked == program_info::Asked::Version) return 0;
    // argc counts the program name, so 3 means exactly a pattern and a working directory; a help
    // request gets the same text, and UsageStatus takes the exit status from what was asked.
    if (argc != 3 || asked == program_info::Asked::Help) {
        std::printf("Usage: Saliencer pattern wkDir\n");
        std::printf("Example:\n");
        std::printf("    Saliencer *.jpg D:\\WorkSpace\\Tessel\\Test\n");
        return program_info::UsageStatus(asked);
    }
    return stages::GuardedMain("Saliencer", [&] {
        const std::string pattern = argv[1];
        const std::string wkDir = argv[2];
        // Both folders are made here, before the walk hands the first image to CutImage.
        CreatePath(work_folders::In(wkDir, work_folders::kSaliency).c_str());
        CreatePath(work_folders::In(wkDir, work_folders::kRegions).c_str());
        // The pattern is joined to the images folder under wkDir, so it is given without a
        // directory: *.jpg picks the matching files of that folder.
        stages::ForEachFile(
            work_folders::In(wkDir, work_folders::kImages, pattern),
            [&](const platform::FoundFile& found) { return stages::CutImage(wkDir, found); })
            .PrintSummary("Saliencer", "cut");
        return 0;
    });
}
