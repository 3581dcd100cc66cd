#include "refine/mend_mask_file.h"

#include <opencv2/imgcodecs.hpp>

#include "platform/image_file.h"
#include "platform/output_claim.h"
#include "refine/mask_operations.h"
#include "refine/mend_mask.h"
#include "support/binary_mask.h"
#include "support/kp_log.h"
#include "support/mask_claim.h"
#include "support/work_folders.h"

namespace {

// Refines the mask and paints the band around it; false when the image library
// gave up (it throws only when it runs out of memory on inputs that fit).
bool RefineAndOutline(cv::Mat& colour, cv::Mat& mask) {
    try {
        MendMask(colour, mask);
        DrawRegionOutline(mask, colour, cv::Scalar(0, 0, 255, 0));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

InputOutcome MendMaskFile(KpLog& log, const std::string& wkDir, const platform::FoundFile& match) {
    const std::string baseName = work_folders::MaskBase(match.fileName);

    cv::Mat mask = platform::LoadImage(match.filePath, cv::IMREAD_GRAYSCALE);
    if (mask.empty()) {
        log.LogError("Can't load input file: %s\n", match.filePath.c_str());
        return InputOutcome::Failed;
    }
    BinariseMask(mask, mask);

    const std::string colourPath =
        work_folders::In(wkDir, work_folders::kImages, baseName + ".jpg");
    log.LogLine(10, "Processing: %s\n", colourPath.c_str());
    cv::Mat colour = platform::LoadImage(colourPath, cv::IMREAD_COLOR);
    // A colour image of another size than its mask cannot be refined with it.
    if (colour.empty() || colour.size() != mask.size()) {
        log.LogError("Can't load input file: %s\n", colourPath.c_str());
        return InputOutcome::Failed;
    }

    // What the outputs are made from: a rerun after either input changed makes
    // them again.
    const std::string madeFrom = "mask " + platform::FileFingerprint(match.filePath) + "\nimage " +
                                 platform::FileFingerprint(colourPath) + "\n";
    MaskClaim claim(wkDir, baseName, madeFrom);
    switch (claim.Begin()) {
        case platform::ClaimResult::Won:
            break;
        case platform::ClaimResult::Lost:
            return InputOutcome::AlreadyDone;
        case platform::ClaimResult::Failed:
            return InputOutcome::Failed;
    }
    // Which computer and process refined what, for runs spread over a cluster;
    // short, so that the console's cut at 79 characters keeps the name.
    const Claimant self = ThisClaimant();
    log.LogLine("Refining on %s (process %ld): %s\n", self.host.c_str(), self.processId,
                baseName.c_str());
    if (!RefineAndOutline(colour, mask)) {
        claim.HandBack();
        return InputOutcome::Failed;
    }
    return claim.Finish(colour, mask) ? InputOutcome::Done : InputOutcome::Failed;
}
