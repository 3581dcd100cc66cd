#include "cutout/cut_out_file.h"

#include <opencv2/imgcodecs.hpp>

#include "cutout/cut_out.h"
#include "platform/image_file.h"
#include "platform/process.h"
#include "refine/mask_claim.h"
#include "stages/stage_walk.h"

namespace {

constexpr size_t kMaskSuffixLength = 5;  // "M.jpg"

// The claim on one cut-out, held from its creation until the object dies.
class CutoutClaim {
  public:
    explicit CutoutClaim(std::string markerPath) : m_markerPath(std::move(markerPath)) {}
    ~CutoutClaim() {
        if (m_held) ReleaseClaim(m_markerPath);
    }
    CutoutClaim(const CutoutClaim&) = delete;
    CutoutClaim& operator=(const CutoutClaim&) = delete;

    // True when this process now holds the claim: it created the marker, or
    // took it over from a process that died.
    bool Take() {
        const std::string pid = std::to_string(platform::CurrentProcessId());
        m_held = platform::WriteFileAtomically(
                     m_markerPath, std::vector<unsigned char>(pid.begin(), pid.end()), true) ||
                 TakeOverStaleClaim(m_markerPath);
        return m_held;
    }

  private:
    std::string m_markerPath;
    bool m_held = false;
};

bool EncodePng(const cv::Mat& image, std::vector<unsigned char>* bytes) {
    try {
        return cv::imencode(".png", image, *bytes);
    } catch (...) {
        return false;
    }
}

}  // namespace

const IntakeRecord* IntakeRecordBook::Find(const std::string& outputName) {
    const IntakeRecord* found = m_read ? FindIntakeRecord(m_records, outputName) : nullptr;
    if (found != nullptr) return found;
    std::vector<unsigned char> bytes;
    if (!platform::ReadWholeFile(m_path, &bytes)) return nullptr;
    m_records = ParseIntakeRecords(std::string(bytes.begin(), bytes.end()));
    m_read = true;
    return FindIntakeRecord(m_records, outputName);
}

std::string CutoutPath(const std::string& wkDir, const std::string& baseName) {
    return wkDir + "\\Cutouts\\" + baseName + ".png";
}

void CutOutMask(const std::string& wkDir, const platform::FoundFile& match,
                IntakeRecordBook& records) {
    const std::string baseName =
        match.fileName.substr(0, match.fileName.size() - kMaskSuffixLength);
    if (!platform::PathExists(wkDir + "\\RefinedReg\\" + baseName + ".jpg")) return;
    const std::string outputPath = CutoutPath(wkDir, baseName);
    if (platform::PathExists(outputPath)) return;

    const IntakeRecord* record = records.Find(baseName + ".jpg");
    if (record == nullptr) {
        stages::ReportProblem("No intake record for %s\n", match.filePath.c_str());
        return;
    }
    const std::string markerPath = wkDir + "\\Cutouts\\." + baseName + ".claim";
    CutoutClaim claim(markerPath);
    if (!claim.Take()) {
        // Another process is at it, unless the folder takes no files at all.
        if (!platform::PathExists(markerPath))
            stages::ReportProblem("Can't save file: %s\n", outputPath.c_str());
        return;
    }
    if (platform::PathExists(outputPath)) return;  // finished since the test above

    const cv::Mat mask = platform::LoadImage(match.filePath, cv::IMREAD_GRAYSCALE);
    if (mask.empty()) {
        stages::ReportProblem("Can't load input file: %s\n", match.filePath.c_str());
        return;
    }
    if (mask.size() != record->outputSize) {
        stages::ReportProblem("Mask %s is %dx%d, its intake record says %dx%d\n",
                              match.filePath.c_str(), mask.cols, mask.rows,
                              record->outputSize.width, record->outputSize.height);
        return;
    }
    stages::ReportProgress("Cutting out: %s\n", record->photoPath.c_str());
    cv::Mat photo = platform::LoadImage(record->photoPath, cv::IMREAD_COLOR);
    if (photo.empty()) {
        stages::ReportProblem("Can't load input file: %s\n", record->photoPath.c_str());
        return;
    }
    if (photo.size() != record->photoSize) {
        stages::ReportProblem("Photograph %s is %dx%d, its intake record says %dx%d\n",
                              record->photoPath.c_str(), photo.cols, photo.rows,
                              record->photoSize.width, record->photoSize.height);
        return;
    }
    cv::Mat cutout;
    {
        const cv::Mat alpha = CutoutAlpha(photo, mask, record->keptBox, EdgeMode::Guided);
        cutout = WithAlpha(photo, alpha);
    }
    photo.release();  // only the cut-out and its encoding from here on
    std::vector<unsigned char> png;
    if (!EncodePng(cutout, &png) || !platform::WriteFileAtomically(outputPath, png, false))
        stages::ReportProblem("Can't save file: %s\n", outputPath.c_str());
}
