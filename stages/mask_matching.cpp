/*
 * Reshapes region masks one file at a time and keeps a text record of what was done. Start must
 * succeed first: it sets the folder, the weights, the template and the earlier records that
 * MaskPattern and MatchMask rely on. MatchMask then takes a file from its bytes through alignment,
 * blending and snapping back to bytes. New records go to the file only; m_records stays as Start
 * read it.
 */
#include "stages/mask_matching.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>

#include "platform/image_file.h"
#include "platform/output_claim.h"
#include "stages/contour_match.h"
#include "stages/stage_walk.h"
#include "support/binary_mask.h"
#include "support/work_folders.h"

namespace stages {

std::string Fingerprint(const std::vector<unsigned char>& bytes) {
    // Each byte is mixed in by exclusive or before the multiplication, which wraps modulo 2^64.
    // Another constant or order would fit no stored record, and masks already matched would be
    // matched again.
    uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string ContourRecord(const std::string& maskFileName, double score,
                          const std::string& fingerprint, bool withHeader) {
    char line[1024];
    // The header and the first record form one string, so a single append writes both. A score of
    // 0.81236 is written as 0.8124.
    std::snprintf(line, sizeof line, "%s%s,%.4f,%s\n", withHeader ? kContourRecordHeader : "",
                  maskFileName.c_str(), score, fingerprint.c_str());
    return line;
}

std::map<std::string, std::string> ParseContourRecords(const std::string& text) {
    std::map<std::string, std::string> records;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Split from the right: a file name may hold commas, the score and the
        // fingerprint never do.
        const size_t last = line.rfind(',');
        // For "a,b.jpg,0.8123,<fingerprint>" last is the comma before the fingerprint and middle
        // the one before the score, which leaves "a,b.jpg" as the name. A comma at position 0 is
        // ruled out because last - 1 would wrap round and search from the end again.
        const size_t middle =
            last == std::string::npos || last == 0 ? std::string::npos : line.rfind(',', last - 1);
        // Assignment rather than insertion: a later line for the same mask replaces the earlier
        // one.
        if (middle != std::string::npos) records[line.substr(0, middle)] = line.substr(last + 1);
        start = end + 1;
    }
    return records;
}

bool MaskMatching::Start(const std::string& templatePath, const std::string& wkDir,
                         const std::string& keepWeightText, const std::string& templateWeightText) {
    m_wkDir = wkDir;
    m_recordPath = work_folders::In(wkDir, work_folders::kContourRecords);
    // atof gives 0 for text that is no number, so two such texts fail the sum test below. The
    // negated comparison there also turns away a sum that is not a number.
    m_keepWeight = std::atof(keepWeightText.c_str());
    m_templateWeight = std::atof(templateWeightText.c_str());
    // Weights without a positive sum would blend every mask to nothing.
    if (!(m_keepWeight + m_templateWeight > 0)) {
        ReportProblem("Weights %s and %s have no positive sum; region masks left as they are\n",
                      keepWeightText.c_str(), templateWeightText.c_str());
        return false;
    }
    const cv::Mat templateGrey = platform::LoadImage(templatePath, cv::IMREAD_GRAYSCALE);
    if (templateGrey.empty()) {
        ReportProblem("Can't load mask image: %s; region masks left as they are\n",
                      templatePath.c_str());
        return false;
    }
    m_templateMask = BinariseMask(templateGrey);
    if (cv::countNonZero(m_templateMask) == 0) {
        ReportProblem("Mask image %s holds no region; region masks left as they are\n",
                      templatePath.c_str());
        return false;
    }
    std::vector<unsigned char> bytes;
    // Without a readable record file the map stays empty, and no mask counts as matched.
    if (platform::ReadWholeFile(m_recordPath, &bytes))
        m_records = ParseContourRecords(std::string(bytes.begin(), bytes.end()));
    return true;
}

std::string MaskMatching::MaskPattern() const {
    return work_folders::In(m_wkDir, work_folders::kRegions,
                            std::string("*") + work_folders::kMaskSuffix);
}

cv::Mat MaskMatching::LoadPartition(const std::string& path, cv::Size size) const {
    if (!platform::PathExists(platform::PathIgnoringCase(path))) return cv::Mat();
    // The unchanged mode keeps the labels at 16 bits. SnapToPartition reads them as unsigned short
    // at the mask's own coordinates, so an image of another type or size must not reach it.
    const cv::Mat labels = platform::LoadImage(path, cv::IMREAD_UNCHANGED);
    if (labels.type() == CV_16UC1 && labels.size() == size) return labels;
    ReportProblem("Partition not used (unreadable or of another size): %s\n", path.c_str());
    return cv::Mat();
}

InputOutcome MaskMatching::MatchMask(const platform::FoundFile& found) {
    // The same bytes serve the fingerprint and the decoder, so both see one state of the file.
    std::vector<unsigned char> bytes;
    if (!platform::ReadWholeFile(found.filePath, &bytes)) {
        ReportProblem("Can't load input file: %s\n", found.filePath.c_str());
        return InputOutcome::Failed;
    }
    const auto record = m_records.find(found.fileName);
    if (record != m_records.end() && record->second == Fingerprint(bytes))
        return InputOutcome::AlreadyDone;
    const cv::Mat grey = DecodeImage(bytes, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) {
        ReportProblem("Can't load input file: %s\n", found.filePath.c_str());
        return InputOutcome::Failed;
    }
    const cv::Mat region = BinariseMask(grey);
    // Shares its pixels with region for now. The steps below assign new images to result rather
    // than write into it, so region stays intact for the comparison at the end.
    cv::Mat result = region;
    double score = 0;
    const cv::Mat aligned = AlignTemplate(m_templateMask, region);
    if (aligned.empty()) {
        // The mask is still recorded, with score 0 and the fingerprint of its present bytes, so
        // the next run skips it.
        ReportProblem("No region to match in %s; left as it is\n", found.filePath.c_str());
    } else {
        score = IntersectionOverUnion(region, aligned);
        result = BlendShapes(region, aligned, m_keepWeight, m_templateWeight);
        const cv::Mat labels =
            LoadPartition(work_folders::In(m_wkDir, work_folders::kSegment,
                                           work_folders::MaskBase(found.fileName) + ".png"),
                          region.size());
        if (!labels.empty()) result = SnapToPartition(result, labels);
    }

    // An unchanged mask keeps its file, byte for byte.
    const bool changed = cv::countNonZero(result != region) > 0;
    // Starting from the old bytes lets an unchanged mask be recorded under the fingerprint its
    // file already has.
    std::vector<unsigned char> newBytes = bytes;
    if (changed && !cv::imencode(".jpg", result, newBytes)) {
        ReportProblem("Can't encode mask: %s\n", found.filePath.c_str());
        return InputOutcome::Failed;
    }
    const std::string line = ContourRecord(found.fileName, score, Fingerprint(newBytes),
                                           !platform::PathExists(m_recordPath));
    // Without its record a replaced mask would be pulled a second time by the next run, so a
    // failed append returns before the file is touched.
    if (platform::AppendRecord(m_recordPath, line) != platform::AppendResult::Appended) {
        ReportProblem("Can't write record to %s; %s left as it is\n", m_recordPath.c_str(),
                      found.filePath.c_str());
        return InputOutcome::Failed;
    }
    if (changed && !platform::OutputClaim(found.filePath).Replace(newBytes))
        return InputOutcome::Failed;  // reported by the claim
    ReportProgress("Contour: %s (score %.3f)\n", found.filePath.c_str(), score);
    return InputOutcome::Done;
}

}  // namespace stages
