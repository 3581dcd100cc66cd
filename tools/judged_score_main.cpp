// JudgedScore [--mirrored] outlinesDir wkDir...: for every refined mask of the working
// directories (RefinedReg\<base>M.jpg) whose object outline outlinesDir holds
// (<base>.txt), one line: the intersection over union of mask and object, the
// share of the mask that is object and the share of the object the mask
// covers; then the mean over the photographs scored, and how many reach the
// usable bar of bench/hand_outline.h. A help for judging the contact sheets:
// it shows which photographs changed and how, not whether an outline is one a
// person accepts. With --mirrored the working directories hold the photographs
// mirrored left to right (scripts/judged-copies), and each mask is mirrored
// back before it is scored.
//
// The outline files are described in bench/hand_outline.h.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/hand_outline.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "support/binary_mask.h"
#include "support/stage_walk.h"
#include "support/work_folders.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    const bool mirrored = argc > 1 && std::string(argv[1]) == "--mirrored";
    const int first = mirrored ? 2 : 1;
    if (argc < first + 2) {
        std::printf("Usage: JudgedScore [--mirrored] outlinesDir wkDir...\n");
        return 1;
    }
    return stages::GuardedMain("JudgedScore", [&] {
        const std::string outlines = argv[first];
        int scored = 0, problems = 0, usable = 0;
        double sum = 0;
        std::printf("%-12s %6s %8s %8s\n", "photo", "IoU", "object", "covered");
        for (int i = first + 1; i < argc; ++i) {
            const std::string wkDir = argv[i];
            auto masks =
                platform::FindFiles(work_folders::In(wkDir, work_folders::kRefined, "*M.jpg"));
            std::sort(masks.begin(), masks.end(),
                      [](const auto& a, const auto& b) { return a.fileName < b.fileName; });
            for (const auto& found : masks) {
                const std::string base = work_folders::MaskBase(found.fileName);
                const std::string outline = outlines + "/" + base + ".txt";
                if (!platform::PathExists(outline)) continue;
                cv::Mat mask = platform::LoadImage(found.filePath, cv::IMREAD_GRAYSCALE);
                if (mirrored && !mask.empty()) cv::flip(mask, mask, 1);
                cv::Mat object;
                if (mask.empty() || !DrawOutline(outline, mask.size(), object)) {
                    stages::ReportProblem("Can't score %s against %s\n", found.filePath.c_str(),
                                          outline.c_str());
                    ++problems;
                    continue;
                }
                const cv::Mat region = BinariseMask(mask);
                const double both = cv::countNonZero(region & object);
                const double either = cv::countNonZero(region | object);
                const double inRegion = cv::countNonZero(region);
                const double inObject = cv::countNonZero(object);
                const double iou = either > 0 ? both / either : 1.0;
                std::printf("%-12s %6.3f %8.3f %8.3f\n", base.c_str(), iou,
                            inRegion > 0 ? both / inRegion : 0.0,
                            inObject > 0 ? both / inObject : 0.0);
                sum += iou;
                usable += iou >= kUsableIoU;
                ++scored;
            }
        }
        if (scored > 0) {
            std::printf("mean IoU over %d photographs: %.3f\n", scored, sum / scored);
            std::printf("usable (IoU at least %.2f): %d of %d\n", kUsableIoU, usable, scored);
        }
        return problems == 0 ? 0 : 1;
    });
}
