/*
 * Pulls region masks towards one template shape and keeps a record file that tells which masks are
 * finished. Start must succeed before MatchMask is called, since it sets the paths, weights,
 * template and records that MatchMask works with. For each mask, fingerprints of its file and of
 * its partition are compared with the record; on a mismatch the region is aligned, blended and
 * snapped in memory, the record is appended, and the mask file is replaced last. ContourRecord
 * writes the format that ParseContourRecords reads, so the two must change together.
 */
#include "matching/mask_matching.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>

#include "matching/contour_match.h"
#include "platform/image_file.h"
#include "platform/output_claim.h"
#include "support/binary_mask.h"
#include "support/stage_walk.h"
#include "support/work_folders.h"

namespace stages {

std::string Fingerprint(const std::vector<unsigned char>& bytes) {
    return platform::Fingerprint(bytes);
}

std::string ContourRecord(const std::string& maskFileName, double score,
                          const ContourRecordEntry& entry, bool withHeader) {
    char line[1024];
    std::snprintf(line, sizeof line, "%s%s,%.4f,%s,%s\n", withHeader ? kContourRecordHeader : "",
                  maskFileName.c_str(), score, entry.fingerprint.c_str(), entry.partition.c_str());
    return line;
}

namespace {

// Tells the two record forms apart, and the header from a record: the header's word "fingerprint"
// has 11 characters and a score such as 0.8312 holds a dot, so neither passes for 16 hexadecimal
// digits.
bool IsFingerprint(const std::string& text) {
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

std::map<std::string, ContourRecordEntry> ParseContourRecords(const std::string& text) {
    std::map<std::string, ContourRecordEntry> records;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still read; start then lies past the end of the text
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Split from the right: a file name may hold commas, the score and the
        // fingerprints never do.
        std::vector<size_t> commas;
        // Collects at most three commas, the rightmost first. In "a,b.jpg,0.8312,<fingerprint>,-"
        // they are those before "-", the fingerprint and the score, so the comma in the name is
        // never reached. The test from > 0 keeps from - 1 from wrapping round on an empty line,
        // and a comma at position 0 is refused because the name before it would be empty.
        for (size_t from = line.size(); commas.size() < 3 && from > 0;) {
            const size_t comma = line.rfind(',', from - 1);
            if (comma == std::string::npos || comma == 0) break;
            commas.push_back(comma);
            from = comma;
        }
        if (commas.size() < 2) continue;
        const std::string last = line.substr(commas[0] + 1);
        const std::string beforeLast = line.substr(commas[1] + 1, commas[0] - commas[1] - 1);
        // Three commas alone don't prove the newer form: the older record
        // "a,b.jpg,0.5,<fingerprint>" has three as well. There the field before the last is 0.5,
        // so it falls to the branch below, which ends the name at the second comma from the right.
        if (commas.size() == 3 && IsFingerprint(beforeLast)) {
            records[line.substr(0, commas[2])] = {beforeLast, last};
        } else if (IsFingerprint(last)) {
            // A record of before partitions were recorded: "<mask>,<score>,<fingerprint>".
            records[line.substr(0, commas[1])] = {last, std::string()};
        }
    }
    return records;
}

bool MaskMatching::Start(const std::string& templatePath, const std::string& wkDir,
                         const std::string& keepWeightText, const std::string& templateWeightText) {
    m_wkDir = wkDir;
    m_recordPath = work_folders::In(wkDir, work_folders::kContourRecords);
    // atof gives 0 for text that is no number, so two unreadable weights are refused by the sum
    // below. That test is written as a negation so that a NaN, which compares false with
    // everything, is refused too.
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
    ReadRecords();
    return true;
}

// Run by Start and again by MatchMask to pick up lines appended by other processes. The whole map
// is replaced, which loses none of this run's entries because each is appended to the file before
// it is put into the map. When the file can't be read, the map stays as it was.
void MaskMatching::ReadRecords() {
    std::vector<unsigned char> bytes;
    if (platform::ReadWholeFile(m_recordPath, &bytes))
        m_records = ParseContourRecords(std::string(bytes.begin(), bytes.end()));
    // A record file left empty (a full disk, say) gets its header back.
    m_headerWanted = bytes.empty();
}

std::string MaskMatching::MaskPattern(const std::string& wkDir) {
    return work_folders::In(wkDir, work_folders::kRegions,
                            std::string("*") + work_folders::kMaskSuffix);
}

cv::Mat MaskMatching::LoadPartition(const std::string& path, cv::Size size) const {
    // A missing partition is a normal case and passes without a message. A file that is there but
    // unusable is reported; both give an empty image, and the caller then leaves out the snapping.
    if (!platform::PathExists(platform::PathIgnoringCase(path))) return cv::Mat();
    // Unchanged, because the labels have 16 bits and a plain greyscale load would reduce them to
    // 8. An image that fails to load is empty and of another type, so the test below turns it away
    // as well.
    const cv::Mat labels = platform::LoadImage(path, cv::IMREAD_UNCHANGED);
    if (labels.type() == CV_16UC1 && labels.size() == size) return labels;
    ReportProblem("Partition not used (unreadable or of another size): %s\n", path.c_str());
    return cv::Mat();
}

InputOutcome MaskMatching::MatchMask(const platform::FoundFile& found) {
    std::vector<unsigned char> bytes;
    if (!platform::ReadWholeFile(found.filePath, &bytes)) {
        ReportProblem("Can't load input file: %s\n", found.filePath.c_str());
        return InputOutcome::Failed;
    }
    const std::string partitionPath = work_folders::In(
        m_wkDir, work_folders::kSegment, work_folders::MaskBase(found.fileName) + ".png");
    std::string partition = platform::FileFingerprint(partitionPath);
    // An empty partition field already means a record older than partition records, so a missing
    // file needs a mark of its own.
    if (partition.empty()) partition = "-";
    const std::string keptPath =
        work_folders::In(m_wkDir, work_folders::kRegions, "." + found.fileName + ".found");
    const std::string fingerprint = Fingerprint(bytes);
    auto record = m_records.find(found.fileName);
    if (record == m_records.end() || record->second.fingerprint != fingerprint) {
        // Another matching (of a second run on this directory) may have matched
        // the mask since the records were read: it appends its record before it
        // replaces the mask, so a mask in its matched form has its record by now.
        ReadRecords();
        record = m_records.find(found.fileName);
    }
    // Neither the template nor the weights are part of a record, so a run with other ones still
    // skips the masks matched before.
    const bool matchedBefore =
        record != m_records.end() && record->second.fingerprint == fingerprint;
    // A mask recorded without its partition was matched by an older matching,
    // which kept no region as found to match again from: it stays as it is.
    if (matchedBefore &&
        (record->second.partition == partition || record->second.partition.empty()))
        return InputOutcome::AlreadyDone;

    // bytes is what the mask file holds now, source is what the matching starts from. They differ
    // only when a mask is matched again and source comes from the kept copy. Otherwise the present
    // bytes are the region as found, and they are kept before anything is rewritten.
    std::vector<unsigned char> source = bytes;
    if (matchedBefore) {
        // Matched against another partition, or without one: again, from the
        // region as found.
        if (!platform::ReadWholeFile(keptPath, &source)) {
            ReportProblem("Can't load input file: %s; %s left as it is\n", keptPath.c_str(),
                          found.filePath.c_str());
            return InputOutcome::Failed;
        }
    } else if (!platform::OutputClaim(keptPath).Replace(bytes)) {
        return InputOutcome::Failed;  // reported by the claim
    }
    const cv::Mat grey = DecodeImage(source, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) {
        ReportProblem("Can't load input file: %s\n", found.filePath.c_str());
        return InputOutcome::Failed;
    }
    const cv::Mat region = BinariseMask(grey);
    cv::Mat result = region;
    // A mask without a region keeps this score and its own bytes, but still gets a record and
    // counts as done, so the next run skips it.
    double score = 0;
    const cv::Mat aligned = AlignTemplate(m_templateMask, region);
    if (aligned.empty()) {
        ReportProblem("No region to match in %s; left as it is\n", found.filePath.c_str());
    } else {
        // Measured before blending, so the score tells how well the template fits the region and
        // does not depend on the weights.
        score = IntersectionOverUnion(region, aligned);
        result = BlendShapes(region, aligned, m_keepWeight, m_templateWeight);
        const cv::Mat labels = LoadPartition(partitionPath, region.size());
        if (!labels.empty()) result = SnapToPartition(result, labels);
    }

    // An unchanged mask keeps the region's file, byte for byte.
    const bool changed = cv::countNonZero(result != region) > 0;
    std::vector<unsigned char> newBytes = source;
    if (changed && !cv::imencode(".jpg", result, newBytes)) {
        ReportProblem("Can't encode mask: %s\n", found.filePath.c_str());
        return InputOutcome::Failed;
    }
    // The partition's fingerprint goes in even if LoadPartition refused the file, so the mask is
    // matched again only once that file changes.
    const ContourRecordEntry entry{Fingerprint(newBytes), partition};
    const std::string line = ContourRecord(found.fileName, score, entry, m_headerWanted);
    if (platform::AppendRecord(m_recordPath, line) != platform::AppendResult::Appended) {
        ReportProblem("Can't write record to %s; %s left as it is\n", m_recordPath.c_str(),
                      found.filePath.c_str());
        return InputOutcome::Failed;
    }
    // Cleared only after a successful append, so that after a failed one the next record still
    // brings the header.
    m_headerWanted = false;
    m_records[found.fileName] = entry;
    // Compared with bytes, not source: when a repeated matching ends at the region as found,
    // newBytes equals source, yet the file still holds the earlier result and must be written.
    if (newBytes != bytes && !platform::OutputClaim(found.filePath).Replace(newBytes))
        return InputOutcome::Failed;  // reported by the claim
    ReportProgress("Contour: %s (score %.3f)\n", found.filePath.c_str(), score);
    return InputOutcome::Done;
}

}  // namespace stages
