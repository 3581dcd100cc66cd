// Saliencer pattern wkDir [modelFile]: the saliency cut of every normalised
// image of the working directory that matches the pattern (see
// saliency/saliency_cut.h), with the network of the model file (an ONNX file;
// without one, the default model, see saliency/salient_object_finder.h). Ends
// with 0 when every picture is done, 2 when some failed (each named on the
// error stream), 3 when the pattern matched no picture.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/memory.h"
#include "saliency/saliency_cut.h"
#include "saliency/salient_object_finder.h"
#include "support/kp_log.h"
#include "support/program_info.h"
#include "support/stage_walk.h"
#include "support/work_folders.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    platform::KeepFreedMemory();
    const program_info::Asked asked = program_info::AskedFor(argc, argv, "Saliencer");
    if (asked == program_info::Asked::Version) return 0;
    if ((argc != 3 && argc != 4) || asked == program_info::Asked::Help) {
        std::printf("Usage: Saliencer pattern wkDir [modelFile]\n");
        std::printf("Example:\n");
        std::printf("    Saliencer *.jpg D:\\WorkSpace\\Tessel\\Test\n");
        return program_info::UsageStatus(asked);
    }
    return stages::GuardedMain("Saliencer", [&] {
        const std::string pattern = argv[1];
        const std::string wkDir = argv[2];
        if (!program_info::WorkingDirectoryFound("Saliencer", wkDir)) return 1;
        stages::SalientObjectFinder finder(argc == 4 ? argv[3]
                                                     : stages::DefaultSaliencyModelPath());
        CreatePath(work_folders::In(wkDir, work_folders::kSaliency).c_str());
        CreatePath(work_folders::In(wkDir, work_folders::kRegions).c_str());
        const std::string images = work_folders::In(wkDir, work_folders::kImages, pattern);
        const std::vector<platform::FoundFile> found = platform::FindFiles(images);
        const InputTally tally = stages::ForEachFile(found, [&](const platform::FoundFile& image) {
            return stages::CutImage(wkDir, image, finder);
        });
        tally.PrintSummary("Saliencer", "cut");
        if (found.empty()) {
            stages::ReportProblem(
                "No picture matches %s: Intaker writes the normalised images there, as "
                "<name>.jpg\n",
                images.c_str());
            return 3;
        }
        return tally.Count(InputOutcome::Failed) > 0 ? 2 : 0;
    });
}
