// What the three middle stage programs share: the walk over a folder search
// with every input guarded, so that a fault in one input (an exception of the
// image library included) is reported and the walk goes on; base names; image
// decoding; and the two message streams (progress to standard output, problems
// to the error stream).
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/input_tally.h"

namespace stages {

// The file name less its last extension ("cat.jpg" -> "cat", "a.b.jpg" -> "a.b").
std::string BaseName(const std::string& fileName);

// Calls visit for every match of the pattern, in the search's order, and
// tallies what it says became of each. Anything thrown while one match is
// handled is reported with its path, counts as failed, and the walk goes on
// with the next match.
InputTally ForEachFile(const std::string& pattern,
                       const std::function<InputOutcome(const platform::FoundFile&)>& visit);

// The same over files found otherwise.
InputTally ForEachFile(const std::vector<platform::FoundFile>& files,
                       const std::function<InputOutcome(const platform::FoundFile&)>& visit);

// Runs a program's body and turns anything it throws into a report and status 1.
int GuardedMain(const char* programName, const std::function<int()>& body);

// An image decoded from file bytes (cv::imdecode flags); empty on failure.
cv::Mat DecodeImage(const std::vector<unsigned char>& bytes, int flags);

void ReportProgress(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace stages
