// Cut-out cost of a 24-megapixel photograph (6000 x 4000, made from a bundled
// photograph with sensor-like noise, JPEG): the Cutter program's time and peak
// memory (its own: this process stays small), and where the time goes, step by
// step in the order the stage takes them. Two masks: one object (a smooth
// shape, the usual case) and many small ones (edges all over the picture, the
// costliest case for the guided filter, which works only near the mask's edge).
// Run it pinned to one core:
//
//   taskset -c 12 build/bench/cutout_bench [workFolder] [rounds]
//
// The photographs are made once and kept in workFolder (by default a folder of
// the build).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "cutout/cut_out.h"
#include "intake/intake_record.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/process.h"

namespace {

const cv::Size kPhoto(6000, 4000);
const cv::Size kImported(448, 296);  // what the import makes of it

// A 24-megapixel photograph: a bundled one enlarged, with noise like a sensor's.
cv::Mat LargePhoto() {
    const cv::Mat small = platform::LoadImage(
        std::string(QUENDA_SOURCE_DIR) + "/examples/photos/coffee.jpg", cv::IMREAD_COLOR);
    cv::Mat large;
    cv::resize(small, large, kPhoto, 0, 0, cv::INTER_CUBIC);
    cv::Mat noise(kPhoto, CV_16SC3);
    cv::randn(noise, 0, 3);
    cv::Mat wide;
    large.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(large, CV_8UC3);
    return large;
}

// The refined mask at the imported size: one smooth object, or many small ones.
cv::Mat Mask(bool many) {
    cv::Mat mask = cv::Mat::zeros(kImported, CV_8U);
    if (!many) {
        cv::ellipse(mask, cv::Point(230, 150), cv::Size(150, 110), 20, 0, 360, 255, cv::FILLED);
        cv::circle(mask, cv::Point(330, 90), 50, 255, cv::FILLED);
        return mask;
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i)
        cv::circle(mask, cv::Point(rng() % kImported.width, rng() % kImported.height),
                   3 + rng() % 10, 255, cv::FILLED);
    return mask;
}

void Write(const std::string& path, const std::vector<unsigned char>& bytes) {
    if (!platform::WriteFileAtomically(path, bytes, false)) {
        std::printf("cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// A working directory with the photograph, its record and the refined mask.
void MakeWorkingDirectory(const std::string& dir, const std::string& photoPath, bool many) {
    for (const char* folder : {"", "\\NormorlizedImages", "\\RefinedReg", "\\Cutouts"})
        platform::MakeDirectory(dir + folder);
    const IntakeRecord record{"photo.jpg", photoPath, kPhoto, cv::Rect(cv::Point(0, 0), kPhoto),
                              kImported};
    const std::string text = FormatIntakeRecord(record);
    Write(dir + "\\NormorlizedImages\\Intake.csv",
          std::vector<unsigned char>(text.begin(), text.end()));
    platform::SaveImage(dir + "\\RefinedReg\\photo.jpg", cv::Mat(kImported, CV_8UC3));
    platform::SaveImage(dir + "\\RefinedReg\\photoM.jpg", Mask(many));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The stage's steps one by one, timed; prints one line per step.
int TimeSteps(const std::string& dir, const std::string& photoPath, int rounds) {
    std::vector<double> load, mask, bicubic, guided, merge, encode, write;
    const std::string output = dir + "\\Cutouts\\steps.png";
    for (int round = 0; round < rounds; ++round) {
        int64_t t = platform::RealTimeMilliseconds();
        auto lap = [&](std::vector<double>& into) {
            const int64_t now = platform::RealTimeMilliseconds();
            into.push_back(static_cast<double>(now - t));
            t = now;
        };
        cv::Mat photo = platform::LoadImage(photoPath, cv::IMREAD_COLOR);
        lap(load);
        const cv::Mat refined =
            platform::LoadImage(dir + "\\RefinedReg\\photoM.jpg", cv::IMREAD_GRAYSCALE);
        lap(mask);
        const cv::Rect box(cv::Point(0, 0), photo.size());
        CutoutAlpha(photo, refined, box, EdgeMode::Bicubic);
        lap(bicubic);
        cv::Mat alpha = CutoutAlpha(photo, refined, box, EdgeMode::Guided);
        lap(guided);
        cv::Mat cutout = WithAlpha(photo, alpha);
        photo.release();
        alpha.release();
        lap(merge);
        std::vector<unsigned char> png;
        platform::EncodeImage(output, cutout, &png);
        lap(encode);
        Write(output, png);
        lap(write);
        platform::RemoveFile(output);
    }
    const double guidedOnly = Median(guided) - Median(bicubic);
    const double total = Median(load) + Median(mask) + Median(guided) + Median(merge) +
                         Median(encode) + Median(write);
    std::printf("    decode the photograph (JPEG)    %6.0f ms\n", Median(load));
    std::printf("    load the refined mask           %6.0f ms\n", Median(mask));
    std::printf("    alpha: bicubic to full size     %6.0f ms\n", Median(bicubic));
    std::printf("    alpha: guided filter near edges %6.0f ms\n", guidedOnly);
    std::printf("    photograph + alpha -> RGBA      %6.0f ms\n", Median(merge));
    std::printf("    PNG encoding                    %6.0f ms\n", Median(encode));
    std::printf("    write the file                  %6.0f ms\n", Median(write));
    std::printf("    sum of the stage's steps        %6.0f ms\n", total);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc == 5 && std::string(argv[1]) == "--steps")
        return TimeSteps(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 3 && std::string(argv[1]) == "--photo") {
        std::vector<unsigned char> jpeg;
        cv::imencode(".jpg", LargePhoto(), jpeg, {cv::IMWRITE_JPEG_QUALITY, 92});
        Write(argv[2], jpeg);
        return 0;
    }
    const std::string work = argc > 1 && argv[1][0] != '\0' ? argv[1] : QUENDA_BENCH_DATA_DIR;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    platform::MakeDirectory(work);
    const std::string photoPath = work + "\\photo.jpg";
    if (!platform::PathExists(photoPath)) {
        // Made by a process of its own: the children's peak memory counts the
        // peak of this process too (the kernel carries it over when a child
        // started without copying it execs), and making the photograph takes
        // more than a cut-out.
        std::printf("Making the photograph %s ...\n", photoPath.c_str());
        std::fflush(stdout);
        platform::WaitProgram(platform::StartProgram(argv[0], "--photo \"" + photoPath + "\""));
    }
    std::vector<unsigned char> bytes;
    platform::ReadWholeFile(photoPath, &bytes);
    std::printf("photograph %d x %d (%.1f megapixels), JPEG of %.1f MB; mask %d x %d\n",
                kPhoto.width, kPhoto.height, kPhoto.area() / 1e6, bytes.size() / 1e6,
                kImported.width, kImported.height);

    const std::string cutter = std::string(QUENDA_PROGRAM_DIR) + "/Cutter";
    const std::string scenes[] = {work + "\\one", work + "\\many"};
    const char* sceneNames[] = {"one object", "many small objects"};
    for (int k = 0; k < 2; ++k) {
        MakeWorkingDirectory(scenes[k], photoPath, k == 1);
        std::vector<double> ms;
        long peakKiB = 0;
        for (int round = 0; round < rounds; ++round) {
            platform::RemoveFile(scenes[k] + "\\Cutouts\\photo.png");
            std::fflush(stdout);
            const int64_t start = platform::RealTimeMilliseconds();
            peakKiB = std::max(peakKiB, platform::WaitProgramPeakMemoryKiB(platform::StartProgram(
                                            cutter, "\"" + scenes[k] + "\"")));
            ms.push_back(static_cast<double>(platform::RealTimeMilliseconds() - start));
        }
        std::vector<unsigned char> png;
        platform::ReadWholeFile(scenes[k] + "\\Cutouts\\photo.png", &png);
        std::printf("%s: Cutter %.0f ms (median of %d), PNG of %.1f MB, peak memory %.0f MiB\n",
                    sceneNames[k], Median(ms), rounds, png.size() / 1e6, peakKiB / 1024.0);
    }
    for (int k = 0; k < 2; ++k) {
        std::printf("\n%s, step by step (medians of %d):\n", sceneNames[k], rounds);
        std::fflush(stdout);
        platform::WaitProgram(platform::StartProgram(
            argv[0],
            "--steps \"" + scenes[k] + "\" \"" + photoPath + "\" " + std::to_string(rounds)));
    }
    return 0;
}
