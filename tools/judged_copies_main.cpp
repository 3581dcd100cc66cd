// JudgedCopies photoDir outDir: three slightly altered copies of every JPEG
// photograph of photoDir, to see whether a verdict holds when nothing a person
// would notice has changed: outDir\mirrored (mirrored left to right, saved at
// quality 95), outDir\recompressed (saved again at quality 85) and
// outDir\softened (shrunk to nine tenths and scaled back, saved at quality 95).
// scripts/judged-copies runs the short chain over them and scores the refined
// masks (the mirrored ones mirrored back) against the hand-drawn outlines.
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/image_file.h"
#include "support/stage_walk.h"

namespace {

bool SaveJpeg(const std::string& path, const cv::Mat& image, int quality) {
    std::vector<unsigned char> bytes;
    return cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, quality}) &&
           platform::WriteFileAtomically(path, bytes, false);
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc != 3) {
        std::printf("Usage: JudgedCopies photoDir outDir\n");
        return 1;
    }
    return stages::GuardedMain("JudgedCopies", [&] {
        const std::string photos = argv[1], out = argv[2];
        const char* const kinds[] = {"mirrored", "recompressed", "softened"};
        platform::MakeDirectory(out);
        for (const char* kind : kinds) platform::MakeDirectory(out + "/" + kind);
        int problems = 0;
        for (const auto& found : platform::FindFiles(photos + "/*.jpg")) {
            const cv::Mat photo = platform::LoadImage(found.filePath, cv::IMREAD_COLOR);
            if (photo.empty()) {
                stages::ReportProblem("Can't load %s\n", found.filePath.c_str());
                ++problems;
                continue;
            }
            cv::Mat mirrored, smaller, softened;
            cv::flip(photo, mirrored, 1);
            cv::resize(photo, smaller, cv::Size(), 0.9, 0.9, cv::INTER_AREA);
            cv::resize(smaller, softened, photo.size(), 0, 0, cv::INTER_CUBIC);
            const bool saved = SaveJpeg(out + "/mirrored/" + found.fileName, mirrored, 95) &&
                               SaveJpeg(out + "/recompressed/" + found.fileName, photo, 85) &&
                               SaveJpeg(out + "/softened/" + found.fileName, softened, 95);
            if (!saved) {
                stages::ReportProblem("Can't save the copies of %s\n", found.filePath.c_str());
                ++problems;
            }
        }
        return problems == 0 ? 0 : 1;
    });
}
