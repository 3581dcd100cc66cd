// Import cost against the floor of the work: runs Intaker over a folder of
// large photographs (made here from the bundled ones at 6 and 12 megapixels,
// half of them framed in plain and near-uniform borders) and, over the same files, a plain decode,
// bicubic resize and encode. Prints both times and their ratio.
//
// Intaker is a program of its own and pays for starting a process that loads
// the image libraries, so the plain import runs both as a program (this one,
// started again) and inside this process.
//
//   intake_bench [workFolder] [rounds]   (the photographs are made once, kept
//   in workFolder\photos; by default a folder of the build)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/process.h"

namespace {

constexpr int kShorterLen = 300;

// The photograph enlarged to about that many megapixels. Framed, it sits in a
// near-uniform grey band inside a plain white one; the white goes in the
// first trimming pass, the grey in the second.
cv::Mat LargePhoto(const cv::Mat& photo, double megapixels, bool framed) {
    const double scale = std::sqrt(megapixels * 1e6 / (photo.cols * photo.rows));
    cv::Mat large;
    cv::resize(photo, large, cv::Size(), scale, scale, cv::INTER_CUBIC);
    if (!framed) return large;
    const int grey = large.rows / 30, white = large.rows / 15;
    cv::Mat img(large.rows + 2 * (grey + white), large.cols + 2 * (grey + white), CV_8UC3,
                cv::Scalar(255, 255, 255));
    const cv::Rect band(white, white, large.cols + 2 * grey, large.rows + 2 * grey);
    cv::randu(img(band), cv::Scalar(120, 125, 130), cv::Scalar(136, 141, 146));
    large.copyTo(img(cv::Rect(white + grey, white + grey, large.cols, large.rows)));
    return img;
}

void EmptyFolder(const std::string& folder) {
    for (const platform::FoundFile& f : platform::FindFiles(folder + "\\*"))
        platform::RemoveFile(f.filePath);
}

// What any import must do at least: decode, scale the shorter side, encode.
void PlainImport(const std::vector<platform::FoundFile>& files, const std::string& dst) {
    for (const platform::FoundFile& f : files) {
        const cv::Mat img = platform::LoadImage(f.filePath, cv::IMREAD_COLOR);
        const double scale = static_cast<double>(kShorterLen) / std::min(img.cols, img.rows);
        cv::Mat resized;
        cv::resize(img, resized,
                   cv::Size(static_cast<int>(img.cols * scale) / 8 * 8,
                            static_cast<int>(img.rows * scale) / 8 * 8),
                   0, 0, cv::INTER_CUBIC);
        platform::SaveImage(dst + "\\" + f.fileName, resized);
    }
}

int64_t TimeProgram(const std::string& program, const std::string& parameters) {
    std::fflush(stdout);
    const int64_t start = platform::RealTimeMilliseconds();
    platform::WaitProgram(platform::StartProgram(program, parameters));
    return platform::RealTimeMilliseconds() - start;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Started by itself: the plain import as a program of its own.
    if (argc == 4 && std::string(argv[1]) == "--plain") {
        PlainImport(platform::FindFiles(argv[2]), argv[3]);
        return 0;
    }
    const std::string work = argc > 1 && argv[1][0] != '\0' ? argv[1] : QUENDA_BENCH_DATA_DIR;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string photos = work + "\\photos", viaIntaker = work + "\\intaker",
                      viaPlain = work + "\\plain";
    for (const std::string& folder : {work, photos, viaIntaker, viaPlain})
        platform::MakeDirectory(folder);

    const std::string pattern = photos + "\\*.jpg";
    if (platform::FindFiles(pattern).empty()) {
        std::printf("Making the photographs in %s ...\n", photos.c_str());
        for (const platform::FoundFile& f :
             platform::FindFiles(std::string(QUENDA_SOURCE_DIR) + "/examples/photos/*.jpg")) {
            const cv::Mat photo = platform::LoadImage(f.filePath, cv::IMREAD_COLOR);
            const std::string stem = f.fileName.substr(0, f.fileName.size() - 4);
            for (const double megapixels : {6.0, 12.0}) {
                for (const bool framed : {false, true}) {
                    const std::string name =
                        stem + (megapixels > 8 ? " large" : "") + (framed ? " framed.jpg" : ".jpg");
                    platform::SaveImage(photos + "\\" + name,
                                        LargePhoto(photo, megapixels, framed));
                }
            }
        }
    }
    const std::vector<platform::FoundFile> files = platform::FindFiles(pattern);
    double pixels = 0;
    for (const platform::FoundFile& f : files)
        pixels += static_cast<double>(platform::LoadImage(f.filePath, cv::IMREAD_COLOR).total());
    std::printf("%zu photographs, %.1f megapixels on average\n", files.size(),
                pixels / 1e6 / std::max<size_t>(files.size(), 1));

    const std::string intaker = std::string(QUENDA_PROGRAM_DIR) + "/Intaker";
    const std::string quoted = "\"" + pattern + "\" \"";
    std::vector<double> intakerMs, programMs, inProcessMs, toProgram, toInProcess;
    for (int round = 0; round < rounds; ++round) {
        EmptyFolder(viaIntaker);
        intakerMs.push_back(static_cast<double>(TimeProgram(intaker, quoted + viaIntaker + "\"")));
        EmptyFolder(viaPlain);
        programMs.push_back(
            static_cast<double>(TimeProgram(argv[0], "--plain " + quoted + viaPlain + "\"")));
        EmptyFolder(viaPlain);
        const int64_t start = platform::RealTimeMilliseconds();
        PlainImport(files, viaPlain);
        inProcessMs.push_back(static_cast<double>(platform::RealTimeMilliseconds() - start));
        toProgram.push_back(intakerMs.back() / std::max(programMs.back(), 1.0));
        toInProcess.push_back(intakerMs.back() / std::max(inProcessMs.back(), 1.0));
        std::printf(
            "\nround %d: Intaker %.0f ms; plain decode+resize+encode %.0f ms as a program, "
            "%.0f ms in this process\n",
            round + 1, intakerMs.back(), programMs.back(), inProcessMs.back());
    }
    std::printf(
        "\nmedians of %d rounds: Intaker %.0f ms, plain program %.0f ms, plain in-process "
        "%.0f ms\n",
        rounds, Median(intakerMs), Median(programMs), Median(inProcessMs));
    std::printf("ratio Intaker / plain program: %.3f\n", Median(toProgram));
    std::printf("ratio Intaker / plain in-process (Intaker also pays its start-up): %.3f\n",
                Median(toInProcess));
    return 0;
}
