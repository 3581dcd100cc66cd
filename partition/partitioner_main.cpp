// Partitioner inPattern outDir: partitions every image that the pattern matches
// into regions of similar colour (see partition/partition_file.h).
#include <cstdio>
#include <string>
#include <vector>

#include "partition/partition_file.h"
#include "platform/image_file.h"
#include "support/kp_log.h"
#include "support/program_info.h"
#include "support/stage_walk.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    const program_info::Asked asked = program_info::AskedFor(argc, argv, "Partitioner");
    if (asked == program_info::Asked::Version) return 0;
    // The pattern has to arrive as one argument: a shell that expands it to several file names
    // changes the count and gets the usage text.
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
        const std::vector<platform::FoundFile> images = platform::FindFiles(pattern);
        if (images.empty()) {
            stages::ReportProblem(
                "Partitioner: no image matches %s; the import (Intaker) makes them, as "
                "<working directory>\\NormorlizedImages\\<name>.jpg\n",
                pattern.c_str());
            // The pipeline driver reads status 3 as nothing to work on, and runs no later stage
            // when every process of this one returns it.
            return 3;
        }
        // Made only once images are found, so a mistyped pattern leaves no empty folder behind.
        CreatePath(outDir.c_str());
        const InputTally tally = stages::ForEachFile(images, [&](const platform::FoundFile& found) {
            return stages::PartitionFile(outDir, found);
        });
        tally.PrintSummary("Partitioner", "partitioned");
        // Status 2 lets the pipeline driver log the failures and go on with the other images.
        // Images already partitioned don't count as failed, so a repeated run over finished work
        // ends with 0.
        return tally.Count(InputOutcome::Failed) > 0 ? 2 : 0;
    });
}
