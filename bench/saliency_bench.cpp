// The saliency cut's share of the chain: for each photograph of a folder,
// normalised as the import stage leaves it, the time of the saliency cut (map
// and seed) against the refinement of that seed, measured side by side in one
// run; then Saliencer started as a process on one photograph and on none, so
// that the program start is seen apart from the cut, and on all of them, the
// time per photograph with the start shared out. Run it pinned to one core:
//   taskset -c 13 build/bench/saliency_bench [photoFolder]
// (default: the source tree's examples/photos; build/judged-photos holds the
// judged set after scripts/judged-photos).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "intake/image_normalize.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/process.h"
#include "refine/mend_mask.h"
#include "saliency/saliency.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double>(d).count() * 1e3; }

// As the import stage leaves a photograph: trimmed, shorter side 300, both
// sides multiples of 8.
cv::Mat Normalised(const cv::Mat& photo) { return ImageNormalize::NormalizeImage(photo, 300); }

// Milliseconds of the median of five Saliencer runs over a working folder,
// its outputs removed before each.
double SaliencerRun(const std::string& wkDir) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        for (const char* sub : {"/Regions/*", "/Saliency/*"})
            for (const platform::FoundFile& f : platform::FindFiles(wkDir + sub))
                platform::RemoveFile(f.filePath);
        const auto start = Clock::now();
        platform::WaitProgram(
            platform::StartProgram(QUENDA_PROGRAM_DIR "/Saliencer", "*.jpg \"" + wkDir + "\""));
        runs.push_back(Milliseconds(Clock::now() - start));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    const std::string folder = argc > 1 ? argv[1] : QUENDA_SOURCE_DIR "/examples/photos";
    std::vector<std::pair<std::string, cv::Mat>> photos;
    for (const platform::FoundFile& f : platform::FindFiles(folder + "/*.jpg")) {
        const cv::Mat photo = platform::LoadImage(f.filePath, cv::IMREAD_COLOR);
        if (!photo.empty()) photos.emplace_back(f.fileName, Normalised(photo));
    }
    if (photos.empty()) {
        std::fprintf(stderr, "No photographs in %s\n", folder.c_str());
        return 1;
    }
    // The first cut of a process also pays for one-off set-up; it is timed
    // with the process runs below, not here.
    stages::SalientRegionMask(photos.front().second,
                              stages::ComputeSaliency(photos.front().second));

    Clock::duration cutTime{}, mendTime{};
    std::vector<std::string> lines;
    for (const auto& [name, image] : photos) {
        const auto t0 = Clock::now();
        cv::Mat lab;
        const cv::Mat map = stages::ComputeSaliency(image, &lab);
        cv::Mat seed = stages::SalientRegionMask(image, map, lab);
        const auto t1 = Clock::now();
        MendMask(image, seed);
        const auto t2 = Clock::now();
        cutTime += t1 - t0;
        mendTime += t2 - t1;
        lines.push_back(cv::format("%-16s %dx%d  cut %6.1f ms  refinement %6.1f ms", name.c_str(),
                                   image.cols, image.rows, Milliseconds(t1 - t0),
                                   Milliseconds(t2 - t1)));
    }
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    const double n = static_cast<double>(photos.size());
    std::printf("saliency cut %.1f ms, refinement %.1f ms per photograph; cut / refinement %.3f\n",
                Milliseconds(cutTime) / n, Milliseconds(mendTime) / n,
                Milliseconds(cutTime) / Milliseconds(mendTime));

    const std::string work = QUENDA_BENCH_DATA_DIR;
    for (const char* sub : {"", "/NormorlizedImages", "/Regions", "/Saliency"})
        platform::MakeDirectory(work + sub);
    for (const platform::FoundFile& f : platform::FindFiles(work + "/NormorlizedImages/*"))
        platform::RemoveFile(f.filePath);
    const double empty = SaliencerRun(work);
    platform::SaveImage(work + "/NormorlizedImages/" + photos.front().first, photos.front().second);
    const double one = SaliencerRun(work);
    std::printf("Saliencer process: %.1f ms on one photograph, %.1f ms on none (the start)\n", one,
                empty);
    for (const auto& [name, image] : photos)
        platform::SaveImage(work + "/NormorlizedImages/" + name, image);
    const double all = SaliencerRun(work) / n;
    std::printf(
        "Saliencer process over all %zu: %.1f ms per photograph, its start included; "
        "per photograph / cut %.3f\n",
        photos.size(), all, all / (Milliseconds(cutTime) / n));
    return 0;
}
