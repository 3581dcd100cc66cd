/*
 * Writes one image's region labels to disk, where the early existence check only saves loading and
 * partitioning, and Create settles which of several processes wins, so a lost claim passes
 * silently while load and save failures are reported.
 */
#include "stages/partition_file.h"

#include <opencv2/imgcodecs.hpp>

#include "platform/image_file.h"
#include "platform/output_claim.h"
#include "stages/partition.h"
#include "stages/stage_walk.h"

namespace stages {

void PartitionFile(const std::string& outDir, const platform::FoundFile& image) {
    platform::OutputClaim labelFile(outDir + "\\" + BaseName(image.fileName) + ".png");
    if (labelFile.Exists()) return;
    const cv::Mat colour = platform::LoadImage(image.filePath, cv::IMREAD_COLOR);
    if (colour.empty()) {
        ReportProblem("Can't load input file: %s\n", image.filePath.c_str());
        return;
    }
    int count = 0;
    const cv::Mat labels = PartitionImage(colour, &count);
    cv::Mat labels16U;
    // A 16-bit file keeps labels apart only up to 65535, since convertTo clamps larger values to
    // that.
    labels.convertTo(labels16U, CV_16U);
    switch (labelFile.Create(labels16U)) {
        case platform::ClaimResult::Won:
            ReportProgress("Partition: %s (%d regions)\n", image.filePath.c_str(), count);
            break;
        case platform::ClaimResult::Lost:
            break;  // another process wrote it
        case platform::ClaimResult::Failed:
            ReportProblem("Can't save file: %s\n", labelFile.path().c_str());
            break;
    }
}

}  // namespace stages
