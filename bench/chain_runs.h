// What the chain benchmarks share: camera-sized photographs made from the
// bundled ones, one Quenda run per stage over a working directory (timed, with
// the stage's total over its processes read from Quenda's log), and the
// machine the figures were measured on.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/process.h"

namespace chain_runs {

// The chain's stages in their order: the settings switch, the program, and
// the working directory's folder and pattern of the outputs it makes (one per
// picture), by which the benchmarks count its work.
struct StageProgram {
    const char* switchKey;
    const char* program;
    const char* outputFolder;
    const char* outputPattern;
    bool parallel;  // CPU_CORE processes
};

const StageProgram kStages[] = {
    {"Intaker", "Intaker", "NormorlizedImages", "*.jpg", true},
    {"Saliencier", "Saliencer", "Regions", "*M.jpg", true},
    {"Partitioner", "Partitioner", "Segment", "*.png", true},
    {"Contouring", "Contourer", "Regions", "*M.jpg", false},
    {"MaskMend", "MaskMender", "RefinedReg", "*M.jpg", true},
    {"Cutout", "Cutter", "Cutouts", "*.png", true},
};

// The folders the stages write into, emptied before each chain.
const char* const kWorkFolders[] = {"NormorlizedImages", "Saliency",   "Regions",
                                    "Segment",           "RefinedReg", "Cutouts"};

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "10-13" or "10,12" (or both mixed) as processor numbers.
inline std::vector<int> ProcessorList(const std::string& text) {
    std::vector<int> processors;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        const size_t dash = part.find('-');
        const int first = std::atoi(part.c_str());
        const int last = dash == std::string::npos ? first : std::atoi(part.c_str() + dash + 1);
        for (int p = first; p <= last; ++p) processors.push_back(p);
        at = end + 1;
    }
    return processors;
}

// Pins this process and what it starts from now on; a benchmark that could
// not pin says so and stops, since its ratios would mean nothing.
inline void Pin(const std::string& processors) {
    if (platform::RunOnlyOnProcessors(ProcessorList(processors))) return;
    std::fprintf(stderr, "Can't pin to processors %s\n", processors.c_str());
    std::exit(1);
}

// The machine and the date, for the record beside the figures.
inline void PrintMachine() {
    std::vector<unsigned char> bytes;
    std::string model = "unknown";
    if (platform::ReadWholeFile("/proc/cpuinfo", &bytes)) {
        const std::string info(bytes.begin(), bytes.end());
        const size_t key = info.find("model name");
        const size_t colon = info.find(':', key);
        if (key != std::string::npos && colon != std::string::npos)
            model = info.substr(colon + 2, info.find('\n', colon) - colon - 2);
    }
    std::tm now{};
    int milliseconds = 0;
    platform::LocalTimeNow(&now, &milliseconds);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &now);
    std::printf("machine: %d processors online, %s; date %s\n", platform::ProcessorCount(),
                model.c_str(), date);
}

// The count photographs, made once in the folder when it holds none: the
// bundled photographs, plain and mirrored, whole and cropped, enlarged to
// megapixels[i * size / count] each and given a sensor's noise, so that the
// import decodes what a camera writes.
inline void MakePhotos(const std::string& folder, int count,
                       const std::vector<double>& megapixels) {
    platform::MakeDirectory(folder);
    if (!platform::FindFiles(folder + "\\*.jpg").empty()) return;
    const std::vector<platform::FoundFile> bundled =
        platform::FindFiles(std::string(QUENDA_SOURCE_DIR) + "/examples/photos/*.jpg");
    std::printf("Making %d photographs in %s ...\n", count, folder.c_str());
    std::fflush(stdout);
    for (int i = 0; i < count; ++i) {
        const platform::FoundFile& source = bundled[i % bundled.size()];
        cv::Mat photo = platform::LoadImage(source.filePath, cv::IMREAD_COLOR);
        if ((i / bundled.size()) % 2 == 1) cv::flip(photo, photo, 1);
        // Whole, its middle, its upper left: the same scene framed anew.
        const int crop = static_cast<int>(i / (2 * bundled.size())) % 3;
        if (crop > 0) {
            const cv::Size part(photo.cols * 4 / 5, photo.rows * 4 / 5);
            const cv::Point corner =
                crop == 1 ? cv::Point(photo.cols / 10, photo.rows / 10) : cv::Point(0, 0);
            photo = photo(cv::Rect(corner, part)).clone();
        }
        const double want = megapixels[i * megapixels.size() / count];
        const double scale = std::sqrt(want * 1e6 / static_cast<double>(photo.total()));
        cv::Mat large;
        cv::resize(photo, large, cv::Size(), scale, scale, cv::INTER_CUBIC);
        cv::Mat noise(large.size(), CV_16SC3), wide;
        cv::randn(noise, 0, 3);
        large.convertTo(wide, CV_16SC3);
        wide += noise;
        wide.convertTo(large, CV_8UC3);
        const std::string stem = source.fileName.substr(0, source.fileName.size() - 4);
        char name[64];
        std::snprintf(name, sizeof name, "%02d-%s.jpg", i + 1, stem.c_str());
        platform::SaveImage(folder + "\\" + name, large);
    }
}

inline void EmptyFolder(const std::string& folder) {
    for (const platform::FoundFile& f : platform::FindFiles(folder + "\\*"))
        if (!platform::IsDirectory(f.filePath)) platform::RemoveFile(f.filePath);
}

// A working directory as the import finds it: made, and every stage's folder empty.
inline void FreshWorkDir(const std::string& workDir) {
    platform::MakeDirectory(workDir);
    for (const char* folder : kWorkFolders) EmptyFolder(workDir + "\\" + folder);
    EmptyFolder(workDir);
}

// One Quenda run: what it took and what its log says.
struct QuendaRun {
    double ms = 0;
    int status = -1;
    std::vector<std::string> totals;  // Quenda's total lines, one per stage program
};

// Runs Quenda over the working directory with the switched-on stages and
// CPU_CORE processes, and any further settings lines; its console output goes
// to a file beside its log.
inline QuendaRun RunQuenda(const std::string& runFolder, const std::string& workDir,
                           const std::string& photos, const std::vector<std::string>& switchedOn,
                           int processes, const std::string& furtherSettings = std::string()) {
    std::string settings =
        "[bench]\nCPU_CORE = " + std::to_string(processes) + "\nWorkingDirectory = " + workDir +
        "\nSourceImages = " + photos + "\\*.jpg\nMaskImg = " + QUENDA_SOURCE_DIR +
        "/examples/masks/disc.png\nAffineWeight = 0.3\nContactSheet = false\n" + furtherSettings;
    for (const StageProgram& stage : kStages) {
        const bool on =
            std::find(switchedOn.begin(), switchedOn.end(), stage.switchKey) != switchedOn.end();
        settings += std::string(stage.switchKey) + (on ? " = true\n" : " = false\n");
    }
    const std::string setFile = runFolder + "\\bench.ini", logFile = runFolder + "\\bench-log.txt";
    platform::WriteFileAtomically(
        setFile, std::vector<unsigned char>(settings.begin(), settings.end()), false);
    platform::RemoveFile(logFile);
    QuendaRun run;
    std::fflush(stdout);
    const int64_t start = platform::RealTimeMilliseconds();
    const platform::ProcessEnd end = platform::WaitProgram(platform::StartProgramWithOutput(
        std::string(QUENDA_PROGRAM_DIR) + "/Quenda",
        "\"" + setFile + "\" \"" + logFile + "\" bench", runFolder + "\\bench-console.txt"));
    run.ms = static_cast<double>(platform::RealTimeMilliseconds() - start);
    run.status = end.kind == platform::ProcessEnd::Kind::Exited ? end.code : -1;
    std::vector<unsigned char> log;
    if (platform::ReadWholeFile(logFile, &log)) {
        const std::string text(log.begin(), log.end());
        for (size_t at = 0; at < text.size();) {
            size_t eol = text.find('\n', at);
            if (eol == std::string::npos) eol = text.size();
            const std::string line = text.substr(at, eol - at);
            if (line.find(" already done, ") != std::string::npos &&
                line.find(" process") != std::string::npos)
                run.totals.push_back(line);
            at = eol + 1;
        }
    }
    return run;
}

// The number of outputs the stage has in the working directory.
inline int CountOutputs(const std::string& workDir, const StageProgram& stage) {
    return static_cast<int>(
        platform::FindFiles(workDir + "\\" + stage.outputFolder + "\\" + stage.outputPattern)
            .size());
}

// The stage's total line ("Cutter: 24 cut out, 0 already done, 0 failed (4
// processes)"), without the log's time stamp; empty without one.
inline std::string TotalOf(const std::vector<std::string>& totals, const StageProgram& stage) {
    for (const std::string& line : totals) {
        const size_t at = line.find(std::string(stage.program) + ": ");
        if (at != std::string::npos) return line.substr(at);
    }
    return std::string();
}

// The count of inputs its total names as done (24 in the line above); -1 without one.
inline int DoneInTotal(const std::vector<std::string>& totals, const StageProgram& stage) {
    const std::string total = TotalOf(totals, stage);
    if (total.empty()) return -1;
    return std::atoi(total.c_str() + std::string(stage.program).size() + 2);
}

}  // namespace chain_runs
