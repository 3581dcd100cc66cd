// grab_cut_program wkDir: the plain peer of MaskMender for the benchmark. Over
// the same folders it does the same loads and saves (mask as grey, binarised at
// 50; colour image; the unaltered colour image saved first, then the outlined
// image and the mask) around OpenCV's grabCut instead of MendMask. No log, no
// claims: it is run alone.
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "bench/grab_cut_mask.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/output_claim.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc != 2) return 1;
    const std::string wkDir = argv[1];
    platform::MakeDirectory(wkDir + "/RefinedReg");
    for (const platform::FoundFile& match : platform::FindFiles(wkDir + "/Regions/*M.jpg")) {
        const std::string baseName = match.fileName.substr(0, match.fileName.size() - 5);
        cv::Mat mask = platform::LoadImage(match.filePath, cv::IMREAD_GRAYSCALE);
        if (mask.empty()) continue;
        cv::compare(mask, 50.0, mask, cv::CMP_GE);
        cv::Mat colour = platform::LoadImage(wkDir + "/NormorlizedImages/" + baseName + ".jpg",
                                             cv::IMREAD_COLOR);
        if (colour.empty() || colour.size() != mask.size()) continue;
        platform::OutputClaim output(wkDir + "/RefinedReg/" + baseName + ".jpg");
        if (output.Exists() || output.Create(colour) != platform::ClaimResult::Won) continue;
        GrabCutMask(colour, mask);
        DrawRegionOutline(mask, colour, cv::Scalar(0, 0, 255, 0));
        output.Replace(colour);
        platform::SaveImage(wkDir + "/RefinedReg/" + baseName + "M.jpg", mask);
    }
    return 0;
}
