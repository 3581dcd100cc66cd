// The import's record of how each output maps back to its photograph. Intaker
// appends one record per written output to Intake.csv in its destination
// folder (a name no image pattern matches); the cut-out stage reads them back.
//
// A record is one line of comma-separated fields:
//   "output name","photo path",photoWidth,photoHeight,left,top,width,height,outWidth,outHeight
// The two texts are always in double quotes, a double quote inside them written
// twice, so that a comma, a blank or even a line break in a path reads back
// unchanged; the numbers are plain decimal integers. The photo's size is that of
// the picture loaded upright; the kept box is the part left after the border
// trim, in the upright photo's pixels.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

// The record file's name inside the import's destination folder.
constexpr const char kIntakeRecordFile[] = "Intake.csv";

struct IntakeRecord {
    std::string outputName;  // the output's file name in the destination folder
    std::string photoPath;   // the photograph it was made from
    cv::Size photoSize;      // the photograph's size, loaded upright
    cv::Rect keptBox;        // what the border trim kept, in the photograph
    cv::Size outputSize;     // the written output's size
};

// The record as one line, ending in a line feed.
std::string FormatIntakeRecord(const IntakeRecord& record);

// Appends the record to the folder's record file in one write, so that the
// records of importers running at once follow one another whole; false when it
// could not be written.
bool AppendIntakeRecord(const std::string& folder, const IntakeRecord& record);

// The records of the record file at path (none when it is missing or unreadable).
std::vector<IntakeRecord> ReadIntakeRecords(const std::string& path);

// Every well-formed record of the text, in file order. A record that does not
// parse (a wrong number of fields, a number that is no number, a box outside
// its photograph, sizes that are not positive) is passed over, and reading goes
// on at the next line.
std::vector<IntakeRecord> ParseIntakeRecords(const std::string& text);

// The last of the records for that output name (a later record describes a
// later write), or null. Names are compared exactly, and when no record has the
// name so, without regard to case (as the stages find their files).
const IntakeRecord* FindIntakeRecord(const std::vector<IntakeRecord>& records,
                                     const std::string& outputName);
