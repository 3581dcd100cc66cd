// Saliencer pattern wkDir: the saliency cut. For every normalised image of the
// working directory that matches the pattern, writes its saliency map to
// wkDir\Saliency\<base>.png and its region mask to wkDir\Regions\<base>M.jpg.
// An image whose mask and map exist is skipped; the mask is claimed by an
// exclusive save, so parallel processes never both write one and a mask that a
// later stage has rewritten is never replaced.
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "platform/image_file.h"
#include "stages/saliency.h"
#include "stages/stage_walk.h"
#include "support/kp_log.h"

namespace {

void CutImage(const std::string& wkDir, const platform::FoundFile& found) {
    const std::string base = stages::BaseName(found.fileName);
    const std::string maskPath = wkDir + "\\Regions\\" + base + "M.jpg";
    const std::string mapPath = wkDir + "\\Saliency\\" + base + ".png";
    // A mask without its map is what a process cut off between the two saves
    // leaves: the map is made again, the mask (perhaps rewritten since) stays.
    const bool maskExists = platform::PathExists(maskPath);
    if (maskExists && platform::PathExists(mapPath)) return;

    const cv::Mat image = platform::LoadImage(found.filePath, cv::IMREAD_COLOR);
    if (image.empty()) {
        stages::ReportProblem("Can't load input file: %s\n", found.filePath.c_str());
        return;
    }
    stages::ReportProgress("Saliency: %s\n", found.filePath.c_str());
    const cv::Mat saliency = stages::ComputeSaliency(image);
    if (!maskExists) {
        const cv::Mat mask = stages::SalientRegionMask(saliency);
        if (!platform::SaveImage(maskPath, mask, platform::SaveMode::Exclusive)) {
            if (!platform::PathExists(maskPath))
                stages::ReportProblem("Can't save file: %s\n", maskPath.c_str());
            return;  // another process claimed it first
        }
    }
    if (!platform::SaveImage(mapPath, saliency))
        stages::ReportProblem("Can't save file: %s\n", mapPath.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc != 3) {
        std::printf("Usage: Saliencer pattern wkDir\n");
        std::printf("Example:\n");
        std::printf("    Saliencer *.jpg D:\\WorkSpace\\Tessel\\Test\n");
        return 1;
    }
    return stages::GuardedMain("Saliencer", [&] {
        const std::string pattern = argv[1];
        const std::string wkDir = argv[2];
        CreatePath((wkDir + "\\Saliency").c_str());
        CreatePath((wkDir + "\\Regions").c_str());
        stages::ForEachFile(wkDir + "\\NormorlizedImages\\" + pattern,
                            [&](const platform::FoundFile& found) { CutImage(wkDir, found); });
        return 0;
    });
}
