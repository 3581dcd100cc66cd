/*
 * Computes the saliency map before the region mask, which is cut from it, but saves them the other
 * way round. With the map written last, a run that stops between the two saves leaves a pair that
 * the next run still sees as incomplete.
 */
#include "stages/saliency_cut.h"

#include <opencv2/imgcodecs.hpp>

#include "platform/image_file.h"
#include "platform/output_claim.h"
#include "stages/saliency.h"
#include "stages/stage_walk.h"
#include "support/work_folders.h"

namespace stages {

InputOutcome CutImage(const std::string& wkDir, const platform::FoundFile& image) {
    const std::string base = BaseName(image.fileName);
    platform::OutputClaim mask(
        work_folders::In(wkDir, work_folders::kRegions, base + work_folders::kMaskSuffix));
    platform::OutputClaim map(work_folders::In(wkDir, work_folders::kSaliency, base + ".png"));
    const bool maskExists = mask.Exists();
    if (maskExists && map.Exists()) return InputOutcome::AlreadyDone;

    const cv::Mat colour = platform::LoadImage(image.filePath, cv::IMREAD_COLOR);
    if (colour.empty()) {
        ReportProblem("Can't load input file: %s\n", image.filePath.c_str());
        return InputOutcome::Failed;
    }
    ReportProgress("Saliency: %s\n", image.filePath.c_str());
    cv::Mat lab;
    const cv::Mat saliency = ComputeSaliency(colour, &lab);
    // maskExists was read before the long computation, so a mask that has appeared since then
    // shows up only as Lost from Create; this process then leaves the map unsaved too.
    if (!maskExists) {
        switch (mask.Create(SalientRegionMask(colour, saliency, lab))) {
            case platform::ClaimResult::Won:
                break;
            case platform::ClaimResult::Lost:
                return InputOutcome::AlreadyDone;  // another process claimed it first
            case platform::ClaimResult::Failed:
                return InputOutcome::Failed;  // reported by the claim
        }
    }
    return map.Replace(saliency) ? InputOutcome::Done : InputOutcome::Failed;
}

}  // namespace stages
