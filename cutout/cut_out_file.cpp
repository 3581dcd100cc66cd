#include "cutout/cut_out_file.h"

#include <opencv2/imgcodecs.hpp>

#include "cutout/alpha_source.h"
#include "cutout/cut_out.h"
#include "intake/photo_alpha.h"
#include "platform/image_file.h"
#include "platform/output_claim.h"
#include "refine/mask_claim.h"
#include "stages/stage_walk.h"
#include "support/work_folders.h"

namespace {

// The claim on one cut-out: the marker's exclusive creation, or the takeover of
// a marker whose claimant has gone. Held until the object dies.
class CutoutClaim {
  public:
    explicit CutoutClaim(std::string markerPath) : m_markerPath(std::move(markerPath)) {}
    ~CutoutClaim() {
        if (m_held) ReleaseClaim(m_markerPath);
    }
    CutoutClaim(const CutoutClaim&) = delete;
    CutoutClaim& operator=(const CutoutClaim&) = delete;

    platform::ClaimResult Take() {
        // The marker names host and process, as the refinement's do, so that
        // processes on several computers judge each other's claims rightly.
        platform::ClaimResult result = CreateClaim(m_markerPath);
        if (result == platform::ClaimResult::Lost && TakeOverStaleClaim(m_markerPath))
            result = platform::ClaimResult::Won;
        m_held = result == platform::ClaimResult::Won;
        return result;
    }

  private:
    std::string m_markerPath;
    bool m_held = false;
};

}  // namespace

const IntakeRecord* IntakeRecordBook::Find(const std::string& outputName) {
    const IntakeRecord* found = m_read ? FindIntakeRecord(m_records, outputName) : nullptr;
    if (found != nullptr) return found;
    m_records = ReadIntakeRecords(m_path);
    m_read = true;
    return FindIntakeRecord(m_records, outputName);
}

std::string CutoutPath(const std::string& wkDir, const std::string& baseName) {
    return work_folders::In(wkDir, work_folders::kCutouts, baseName + ".png");
}

std::vector<platform::FoundFile> RefinedMasks(const std::string& wkDir) {
    std::vector<platform::FoundFile> masks;
    for (const platform::FoundFile& match : platform::FindFiles(work_folders::In(
             wkDir, work_folders::kRefined, std::string("*") + work_folders::kMaskSuffix))) {
        const std::string outlined = work_folders::MaskBase(match.fileName) + ".jpg";
        if (platform::PathExists(work_folders::In(wkDir, work_folders::kRefined, outlined)))
            masks.push_back(match);
    }
    return masks;
}

InputOutcome CutOutMask(const std::string& wkDir, const platform::FoundFile& match,
                        IntakeRecordBook& records, AlphaSource source) {
    const std::string baseName = work_folders::MaskBase(match.fileName);
    const std::string outputPath = CutoutPath(wkDir, baseName);
    const std::string markerPath =
        work_folders::In(wkDir, work_folders::kCutouts, "." + baseName + ".claim");
    if (platform::PathExists(outputPath)) {
        // The cut-out is written in one step, so it is finished; a marker beside
        // it was left by a claimant that died between its save and the marker's
        // removal, and goes now.
        if (platform::PathExists(markerPath) && TakeOverStaleClaim(markerPath))
            ReleaseClaim(markerPath);
        return InputOutcome::AlreadyDone;
    }

    const IntakeRecord* record = records.Find(baseName + ".jpg");
    if (record == nullptr) {
        stages::ReportProblem("No intake record for %s\n", match.filePath.c_str());
        return InputOutcome::Failed;
    }
    CutoutClaim claim(markerPath);
    switch (claim.Take()) {
        case platform::ClaimResult::Won:
            break;
        case platform::ClaimResult::Lost:
            return InputOutcome::AlreadyDone;  // another process is at it
        case platform::ClaimResult::Failed:
            stages::ReportProblem("Can't save output file: %s\n", outputPath.c_str());
            return InputOutcome::Failed;
    }
    // Finished since the test above.
    if (platform::PathExists(outputPath)) return InputOutcome::AlreadyDone;

    const cv::Mat mask = platform::LoadImage(match.filePath, cv::IMREAD_GRAYSCALE);
    if (mask.empty()) {
        stages::ReportProblem("Can't load input file: %s\n", match.filePath.c_str());
        return InputOutcome::Failed;
    }
    if (mask.size() != record->outputSize) {
        stages::ReportProblem("Mask %s is %dx%d, its intake record says %dx%d\n",
                              match.filePath.c_str(), mask.cols, mask.rows,
                              record->outputSize.width, record->outputSize.height);
        return InputOutcome::Failed;
    }
    stages::ReportProgress("Cutting out: %s\n", record->photoPath.c_str());
    cv::Mat photo;
    if (platform::PathExists(record->photoPath))
        photo = platform::LoadImage(record->photoPath, cv::IMREAD_COLOR);
    if (photo.empty()) {
        stages::ReportProblem("Can't load input file: %s\n", record->photoPath.c_str());
        return InputOutcome::Failed;
    }
    if (photo.size() != record->photoSize) {
        stages::ReportProblem("Photograph %s is %dx%d, its intake record says %dx%d\n",
                              record->photoPath.c_str(), photo.cols, photo.rows,
                              record->photoSize.width, record->photoSize.height);
        return InputOutcome::Failed;
    }
    cv::Mat map;
    if (platform::PathExists(work_folders::ClassicalMapMark(wkDir, baseName)))
        source = AlphaSource::Mask;  // the classical map is no matte
    if (source != AlphaSource::Mask) {
        const std::string mapPath =
            work_folders::In(wkDir, work_folders::kSaliency, baseName + ".png");
        if (platform::PathExists(mapPath)) map = platform::LoadImage(mapPath, cv::IMREAD_GRAYSCALE);
        if (map.size() != mask.size()) {
            stages::ReportProblem(
                "No saliency map of the mask's size: %s; the alpha follows the mask\n",
                mapPath.c_str());
            map.release();
        }
    }
    cv::Mat cutout;
    {
        const cv::Mat alpha = TimesOwnAlpha(
            SourcedCutoutAlpha(source, photo, mask, map, record->keptBox), record->photoPath);
        cutout = WithAlpha(photo, alpha);
    }
    photo.release();  // only the cut-out and its encoding from here on
    std::vector<unsigned char> png;
    if (!platform::EncodeImage(outputPath, cutout, &png) ||
        !platform::WriteFileAtomically(outputPath, png, false)) {
        stages::ReportProblem("Can't save output file: %s\n", outputPath.c_str());
        return InputOutcome::Failed;
    }
    return InputOutcome::Done;
}
