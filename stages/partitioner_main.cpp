// Partitioner inPattern outDir: partitions every image that the pattern matches
// into regions of similar colour (see stages/partition_file.h).
#include <cstdio>
#include <string>

#include "platform/image_file.h"
#include "stages/partition_file.h"
#include "stages/stage_walk.h"
#include "support/kp_log.h"
#include "support/program_info.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    const program_info::Asked asked = program_info::AskedFor(argc, argv, "Partitioner");
    // Tested before the argument count, since a lone version request makes argc 2 and would
    // otherwise end in the usage text.
    if (asked == program_info::Asked::Version) return 0;
    if (argc != 3 || asked == program_info::Asked::Help) {
        std::printf("Usage: Partitioner inPattern outDir\n");
        std::printf("Example:\n");
        std::printf(
            "    Partitioner D:\\WorkSpace\\Test\\NormorlizedImages\\*.jpg "
            "D:\\WorkSpace\\Test\\Segment\n");
        return program_info::UsageStatus(asked);
    }
    return stages::GuardedMain("Partitioner", [&] {
        const std::string pattern = argv[1];
        const std::string outDir = argv[2];
        // Made once before the walk, because PartitionFile only builds file paths under outDir and
        // does not itself create the folder.
        CreatePath(outDir.c_str());
        stages::ForEachFile(pattern, [&](const platform::FoundFile& found) {
            return stages::PartitionFile(outDir, found);
        }).PrintSummary("Partitioner", "partitioned");
        // Images that failed to load or save do not change this result; PartitionFile has already
        // reported them.
        return 0;
    });
}
