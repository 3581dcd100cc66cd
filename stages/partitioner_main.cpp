// Partitioner inPattern outDir: partitions every image that the pattern matches
// into regions of similar colour and writes the labels as a 16-bit PNG,
// outDir\<base>.png (labels 1..count, 0 unused). An image whose label file
// exists is skipped; the label file is written atomically and exclusively, so
// parallel processes never both write one.
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "platform/image_file.h"
#include "stages/partition.h"
#include "stages/stage_walk.h"
#include "support/kp_log.h"

namespace {

void PartitionFile(const std::string& outDir, const platform::FoundFile& found) {
    const std::string outPath = outDir + "\\" + stages::BaseName(found.fileName) + ".png";
    if (platform::PathExists(outPath)) return;
    const cv::Mat image = platform::LoadImage(found.filePath, cv::IMREAD_COLOR);
    if (image.empty()) {
        stages::ReportProblem("Can't load input file: %s\n", found.filePath.c_str());
        return;
    }
    int count = 0;
    const cv::Mat labels = stages::PartitionImage(image, &count);
    cv::Mat labels16U;
    labels.convertTo(labels16U, CV_16U);
    if (platform::SaveImage(outPath, labels16U, platform::SaveMode::Exclusive))
        stages::ReportProgress("Partition: %s (%d regions)\n", found.filePath.c_str(), count);
    else if (!platform::PathExists(outPath))
        stages::ReportProblem("Can't save file: %s\n", outPath.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc != 3) {
        std::printf("Usage: Partitioner inPattern outDir\n");
        std::printf("Example:\n");
        std::printf(
            "    Partitioner D:\\WorkSpace\\Test\\NormorlizedImages\\*.jpg "
            "D:\\WorkSpace\\Test\\Segment\n");
        return 1;
    }
    return stages::GuardedMain("Partitioner", [&] {
        const std::string pattern = argv[1];
        const std::string outDir = argv[2];
        CreatePath(outDir.c_str());
        stages::ForEachFile(
            pattern, [&](const platform::FoundFile& found) { PartitionFile(outDir, found); });
        return 0;
    });
}
