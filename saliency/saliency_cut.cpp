#include "saliency/saliency_cut.h"

#include <opencv2/imgcodecs.hpp>

#include "platform/image_file.h"
#include "platform/output_claim.h"
#include "support/input_claim.h"
#include "support/mask_claim.h"
#include "support/stage_walk.h"
#include "support/work_folders.h"

namespace stages {

InputOutcome CutImage(const std::string& wkDir, const platform::FoundFile& image,
                      SalientObjectFinder& finder) {
    const std::string base = BaseName(image.fileName);
    platform::OutputClaim mask(
        work_folders::In(wkDir, work_folders::kRegions, base + work_folders::kMaskSuffix));
    platform::OutputClaim map(work_folders::In(wkDir, work_folders::kSaliency, base + ".png"));
    const std::string markerPath =
        work_folders::In(wkDir, work_folders::kRegions, "." + base + ".claim");
    if (mask.Exists() && map.Exists()) {
        // Finished; a marker beside it was left by a claimant that died between
        // its last save and the marker's removal, and goes now.
        if (platform::PathExists(markerPath) && TakeOverStaleClaim(markerPath))
            ReleaseClaim(markerPath);
        return InputOutcome::AlreadyDone;
    }
    InputClaim claim(markerPath);
    // Without a marker (none can be written here) the mask's exclusive creation
    // alone claims the image, as a save will tell.
    if (!claim.Begin()) return InputOutcome::AlreadyDone;  // another process is at it
    const bool maskExists = mask.Exists();
    if (maskExists && map.Exists()) return InputOutcome::AlreadyDone;  // finished meanwhile

    const cv::Mat colour = platform::LoadImage(image.filePath, cv::IMREAD_COLOR);
    if (colour.empty()) {
        ReportProblem("Can't load input file: %s\n", image.filePath.c_str());
        return InputOutcome::Failed;
    }
    ReportProgress("Saliency: %s\n", image.filePath.c_str());
    const SalientObject found = finder.Find(colour);
    if (!maskExists) {
        switch (mask.Create(found.mask)) {
            case platform::ClaimResult::Won:
                break;
            case platform::ClaimResult::Lost:
                return InputOutcome::AlreadyDone;  // written meanwhile, without a claim
            case platform::ClaimResult::Failed:
                return InputOutcome::Failed;  // reported by the claim
        }
    }
    // A classical map is marked before it is saved, and a learned map's marker
    // goes only after it is saved, so that a map is never taken for a matte
    // that is none, whenever a run ends.
    const std::string classicalMark = work_folders::ClassicalMapMark(wkDir, base);
    if (!found.learned &&
        !platform::OutputClaim(classicalMark).Replace(std::vector<unsigned char>()))
        return InputOutcome::Failed;
    if (!map.Replace(found.map8U)) return InputOutcome::Failed;
    if (found.learned && platform::PathExists(classicalMark)) platform::RemoveFile(classicalMark);
    return InputOutcome::Done;
}

}  // namespace stages
