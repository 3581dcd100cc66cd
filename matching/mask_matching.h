// The mask matching of a working directory: every region mask of Regions is
// pulled towards a template shape, aligned to it, and snapped to the image's
// partition in Segment\<base>.png where there is one (see contour_match.h).
// Masks are rewritten atomically.
//
// Rewriting in place means a mask's existence says nothing about whether it
// was matched, and matching twice would pull it twice. So every matched mask
// gets a record in Contours.csv: its file name, the score (overlap of the
// region with the aligned template), a fingerprint of the bytes the mask file
// holds afterwards and one of the partition it was snapped to ("-" for none).
// A mask is skipped while its file still holds exactly those bytes and its
// partition is the recorded one; a mask that an earlier stage has written anew
// is matched again. The record is appended before the mask is replaced: a run
// cut off between the two leaves a record that no longer fits, and the mask is
// matched again.
//
// A mask matched without its partition (or against another one) is matched
// again when the partition has changed: from the region as found, which the
// matching keeps beside it as Regions\.<mask file name>.found before its first
// rewrite, never from its own earlier result.
#pragma once

#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/input_tally.h"

namespace stages {

// The first line of a record file.
constexpr const char kContourRecordHeader[] = "mask,score,fingerprint,partition\n";

// What a record says of a matched mask's file and of its partition.
struct ContourRecordEntry {
    std::string fingerprint;
    std::string partition;  // the partition file's fingerprint, "-" when there was none,
                            // empty when the record is older than partition records
    bool operator==(const ContourRecordEntry& other) const {
        return fingerprint == other.fingerprint && partition == other.partition;
    }
};

// A fingerprint of file bytes: 16 lower-case hexadecimal digits (64-bit FNV-1a).
std::string Fingerprint(const std::vector<unsigned char>& bytes);

// One record line: "<mask file name>,<score, 4 decimals>,<fingerprint>,<partition>\n",
// behind the header when withHeader is set.
std::string ContourRecord(const std::string& maskFileName, double score,
                          const ContourRecordEntry& entry, bool withHeader);

// Mask file name -> its last record in the text of a record file. Lines are
// split from the right, so that a file name may hold commas. A line of three
// fields ending in a fingerprint, written before partitions were recorded,
// gives an empty partition; other lines (the header, a line cut off) are ignored.
std::map<std::string, ContourRecordEntry> ParseContourRecords(const std::string& text);

class MaskMatching {
  public:
    // Checks the weights (the texts are the program's arguments, read as atof
    // reads them) and loads the template; false after reporting why every mask
    // is left as it is: weights without a positive sum, a template that does not
    // load, or one that holds no region.
    bool Start(const std::string& templatePath, const std::string& wkDir,
               const std::string& keepWeightText, const std::string& templateWeightText);

    // The search for a working directory's region masks.
    static std::string MaskPattern(const std::string& wkDir);

    // Matches one mask unless its record shows it matched already.
    InputOutcome MatchMask(const platform::FoundFile& found);

  private:
    void ReadRecords();
    cv::Mat LoadPartition(const std::string& path, cv::Size size) const;

    std::string m_wkDir;
    std::string m_recordPath;
    cv::Mat m_templateMask;
    double m_keepWeight = 1;
    double m_templateWeight = 0;
    std::map<std::string, ContourRecordEntry> m_records;
    bool m_headerWanted = true;  // the record file is missing or empty
};

}  // namespace stages
