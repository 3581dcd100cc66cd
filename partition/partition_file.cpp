#include "partition/partition_file.h"

#include <opencv2/imgcodecs.hpp>

#include "platform/image_file.h"
#include "platform/output_claim.h"
#include "segment/partition.h"
#include "support/input_claim.h"
#include "support/stage_walk.h"

namespace stages {

InputOutcome PartitionFile(const std::string& outDir, const platform::FoundFile& image) {
    const std::string labelPath = outDir + "\\" + BaseName(image.fileName) + ".png";
    platform::OutputClaim labelFile(labelPath);
    if (labelFile.Exists()) {
        // Finished; a marker beside it was left by a claimant that died between
        // its save and the marker's removal, and goes now (released as the
        // claim goes out of scope).
        InputClaim stale(InputClaim::MarkerOf(labelPath));
        if (stale.Marked()) stale.TakeOver();
        return InputOutcome::AlreadyDone;
    }
    // Claimed before the work, so that parallel processes partition each image once.
    InputClaim claim(InputClaim::MarkerOf(labelPath));
    if (!claim.Begin() || labelFile.Exists()) return InputOutcome::AlreadyDone;
    const cv::Mat colour = platform::LoadImage(image.filePath, cv::IMREAD_COLOR);
    if (colour.empty()) {
        ReportProblem("Can't load input file: %s\n", image.filePath.c_str());
        return InputOutcome::Failed;
    }
    int count = 0;
    const cv::Mat labels = PartitionImage(colour, &count);
    cv::Mat labels16U;
    labels.convertTo(labels16U, CV_16U);
    switch (labelFile.Create(labels16U)) {
        case platform::ClaimResult::Won:
            ReportProgress("Partition: %s (%d regions)\n", image.filePath.c_str(), count);
            return InputOutcome::Done;
        case platform::ClaimResult::Lost:
            return InputOutcome::AlreadyDone;  // another process wrote it
        case platform::ClaimResult::Failed:
            break;  // reported by the claim
    }
    return InputOutcome::Failed;
}

}  // namespace stages
