// Contourer maskImg wkDir a b: pulls every region mask of wkDir\Regions towards
// the template shape maskImg, aligned to it, with weight b, keeps the region as
// found with weight a, and snaps the result to the partition in
// wkDir\Segment\<base>.png where there is one. Masks are rewritten atomically.
//
// Rewriting in place means a mask's existence says nothing about whether it
// was matched, and matching twice would pull it twice. So every matched mask
// gets a record in wkDir\Contours.csv: its file name, the score (overlap of the
// region with the aligned template) and a fingerprint of the bytes the mask
// file holds afterwards. A mask is skipped while its file still holds exactly
// those bytes; a mask that an earlier stage has written anew is matched again.
// The record is appended before the mask is replaced: a run cut off between
// the two leaves a record that no longer fits, and the mask is matched again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/image_file.h"
#include "stages/contour_match.h"
#include "stages/stage_walk.h"

namespace {

constexpr const char* kHeader = "mask,score,fingerprint\n";

std::string Fingerprint(const std::vector<unsigned char>& bytes) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Mask file name -> fingerprint of its last record.
std::map<std::string, std::string> ReadRecords(const std::string& path) {
    std::map<std::string, std::string> records;
    std::vector<unsigned char> bytes;
    if (!platform::ReadWholeFile(path, &bytes)) return records;
    const std::string text(bytes.begin(), bytes.end());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Split from the right: a file name may hold commas, the score and the
        // fingerprint never do.
        const size_t last = line.rfind(',');
        const size_t middle =
            last == std::string::npos || last == 0 ? std::string::npos : line.rfind(',', last - 1);
        if (middle != std::string::npos) records[line.substr(0, middle)] = line.substr(last + 1);
        start = end + 1;
    }
    return records;
}

struct Run {
    std::string wkDir;
    std::string csvPath;
    cv::Mat templateMask;
    double keepWeight = 1;
    double templateWeight = 0;
    std::map<std::string, std::string> records;
};

cv::Mat LoadPartition(const std::string& path, cv::Size size) {
    if (!platform::PathExists(path)) return cv::Mat();
    const cv::Mat labels = platform::LoadImage(path, cv::IMREAD_UNCHANGED);
    if (labels.type() == CV_16UC1 && labels.size() == size) return labels;
    stages::ReportProblem("Partition not used (unreadable or of another size): %s\n", path.c_str());
    return cv::Mat();
}

void MatchMask(Run& run, const platform::FoundFile& found) {
    std::vector<unsigned char> bytes;
    if (!platform::ReadWholeFile(found.filePath, &bytes)) {
        stages::ReportProblem("Can't load input file: %s\n", found.filePath.c_str());
        return;
    }
    const auto record = run.records.find(found.fileName);
    if (record != run.records.end() && record->second == Fingerprint(bytes)) return;
    const cv::Mat grey = stages::DecodeImage(bytes, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) {
        stages::ReportProblem("Can't load input file: %s\n", found.filePath.c_str());
        return;
    }
    const cv::Mat region = stages::BinariseMask(grey);
    cv::Mat result = region;
    double score = 0;
    const cv::Mat aligned = stages::AlignTemplate(run.templateMask, region);
    if (aligned.empty()) {
        stages::ReportProblem("No region to match in %s; left as it is\n", found.filePath.c_str());
    } else {
        score = stages::IntersectionOverUnion(region, aligned);
        result = stages::BlendShapes(region, aligned, run.keepWeight, run.templateWeight);
        const std::string base = found.fileName.substr(0, found.fileName.size() - 5);
        const cv::Mat labels =
            LoadPartition(run.wkDir + "\\Segment\\" + base + ".png", region.size());
        if (!labels.empty()) result = stages::SnapToPartition(result, labels);
    }

    // An unchanged mask keeps its file, byte for byte.
    const bool changed = cv::countNonZero(result != region) > 0;
    std::vector<unsigned char> newBytes = bytes;
    if (changed && !cv::imencode(".jpg", result, newBytes)) {
        stages::ReportProblem("Can't encode mask: %s\n", found.filePath.c_str());
        return;
    }
    char line[1024];
    std::snprintf(line, sizeof line, "%s%s,%.4f,%s\n",
                  platform::PathExists(run.csvPath) ? "" : kHeader, found.fileName.c_str(), score,
                  Fingerprint(newBytes).c_str());
    if (!stages::AppendText(run.csvPath, line)) {
        stages::ReportProblem("Can't write record to %s; %s left as it is\n", run.csvPath.c_str(),
                              found.filePath.c_str());
        return;
    }
    if (changed && !platform::WriteFileAtomically(found.filePath, newBytes, false)) {
        stages::ReportProblem("Can't save file: %s\n", found.filePath.c_str());
        return;
    }
    stages::ReportProgress("Contour: %s (score %.3f)\n", found.filePath.c_str(), score);
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc != 5) {
        std::printf("Usage: Contourer maskImg wkDir a b\n");
        std::printf("    a: weight of the region as found, b: weight of the aligned mask image\n");
        std::printf("Example:\n");
        std::printf("    Contourer D:\\Masks\\cup.jpg D:\\WorkSpace\\Tessel\\Test 0.7 0.3\n");
        return 1;
    }
    return stages::GuardedMain("Contourer", [&] {
        Run run;
        run.wkDir = argv[2];
        run.csvPath = run.wkDir + "\\Contours.csv";
        run.keepWeight = std::atof(argv[3]);
        run.templateWeight = std::atof(argv[4]);
        // Weights without a positive sum would blend every mask to nothing.
        if (!(run.keepWeight + run.templateWeight > 0)) {
            stages::ReportProblem(
                "Weights %s and %s have no positive sum; region masks left as they are\n", argv[3],
                argv[4]);
            return 1;
        }
        const cv::Mat templateGrey = platform::LoadImage(argv[1], cv::IMREAD_GRAYSCALE);
        if (templateGrey.empty()) {
            stages::ReportProblem("Can't load mask image: %s; region masks left as they are\n",
                                  argv[1]);
            return 1;
        }
        run.templateMask = stages::BinariseMask(templateGrey);
        if (cv::countNonZero(run.templateMask) == 0) {
            stages::ReportProblem("Mask image %s holds no region; region masks left as they are\n",
                                  argv[1]);
            return 1;
        }
        run.records = ReadRecords(run.csvPath);
        stages::ForEachFile(run.wkDir + "\\Regions\\*M.jpg",
                            [&](const platform::FoundFile& found) { MatchMask(run, found); });
        return 0;
    });
}
