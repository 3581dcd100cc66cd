// MaskMender wkDir: refines every region mask of wkDir\Regions against its
// colour image in wkDir\NormorlizedImages and writes the outlined colour image
// and the refined mask to wkDir\RefinedReg. Several processes may share one
// working directory; the first save of a mask's colour image claims the mask,
// and a mask whose claimant died before finishing is taken over by a rerun.
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "platform/file_system.h"
#include "platform/image_file.h"
#include "refine/mask_claim.h"
#include "refine/mask_operations.h"
#include "refine/mend_mask.h"
#include "support/kp_log.h"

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

void ProcessMask(KpLog& log, const char* wkDir, const platform::FoundFile& match) {
    const std::string baseName = match.fileName.substr(0, match.fileName.size() - 5);

    cv::Mat mask = platform::LoadImage(match.filePath, cv::IMREAD_GRAYSCALE);
    if (mask.empty()) {
        log.LogError("Can't load input file: %s\n", match.filePath.c_str());
        return;
    }
    cv::compare(mask, 50.0, mask, cv::CMP_GE);

    const std::string colourPath =
        FormatWhole("%s\\NormorlizedImages\\%s.jpg", wkDir, baseName.c_str());
    log.LogLine(10, "Processing: %s\n", colourPath.c_str());
    cv::Mat colour = platform::LoadImage(colourPath, cv::IMREAD_COLOR);
    // A colour image of another size than its mask cannot be refined with it.
    if (colour.empty() || colour.size() != mask.size()) {
        log.LogError("Can't load input file: %s\n", colourPath.c_str());
        return;
    }

    const std::string outputPath = FormatWhole("%s\\RefinedReg\\%s.jpg", wkDir, baseName.c_str());
    const std::string markerPath = ClaimMarkerPath(wkDir, baseName);
    bool claimed = false;
    if (platform::PathExists(outputPath)) {
        // Done, or being done by a live process; unless its claimant died mid-work.
        if (!TakeOverStaleClaim(markerPath)) return;
        claimed = true;
    } else {
        // The unaltered colour image claims the mask: of processes racing for the
        // same mask, only the one whose save creates the file goes on. A save that
        // fails for any other reason is not a lost claim; the mask is refined anyway.
        claimed = platform::SaveImage(outputPath, colour, platform::SaveMode::Exclusive);
        if (!claimed && platform::PathExists(outputPath)) return;
        if (claimed) RecordClaim(markerPath);
    }
    if (!RefineAndOutline(colour, mask)) {
        if (claimed) {  // give the mask back to a later run
            platform::RemoveFile(outputPath);
            ReleaseClaim(markerPath);
        }
        return;
    }
    platform::SaveImage(outputPath, colour, platform::SaveMode::Replace);
    platform::SaveImage(FormatWhole("%s\\RefinedReg\\%sM.jpg", wkDir, baseName.c_str()), mask,
                        platform::SaveMode::Replace);
    if (claimed) ReleaseClaim(markerPath);
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc != 2) {
        std::printf("Usage: MaskMender wkDir\n");
        std::printf("Example:\n");
        std::printf("    MaskMender D:\\WorkSpace\\Tessel\\Test\n");
        return 1;
    }
    const char* wkDir = argv[1];
    KpLog log("MaskMend.log", false);
    g_programLog = &log;
    CreatePath(FormatWhole("%s\\RefinedReg", wkDir).c_str());
    const std::string pattern = FormatWhole("%s\\Regions\\*M.jpg", wkDir);
    for (const platform::FoundFile& match : platform::FindFiles(pattern))
        ProcessMask(log, wkDir, match);
    g_programLog = nullptr;
    return 0;
}
