// What the three middle stage programs share: the walk over a folder search
// with every input guarded, so that a fault in one input (an exception of the
// image library included) is reported and the walk goes on; base names; mask
// binarisation; image decoding; and the two message streams (progress to
// standard output, problems to the error stream).
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace stages {

// The file name less its last extension ("cat.jpg" -> "cat", "a.b.jpg" -> "a.b").
std::string BaseName(const std::string& fileName);

// Calls visit for every match of the pattern, in the search's order. Anything
// thrown while one match is handled is reported with its path and the walk goes
// on with the next match.
void ForEachFile(const std::string& pattern,
                 const std::function<void(const platform::FoundFile&)>& visit);

// Runs a program's body and turns anything it throws into a report and status 1.
int GuardedMain(const char* programName, const std::function<int()>& body);

// A grey mask made binary: 255 where the value is 50 or more, 0 elsewhere.
cv::Mat BinariseMask(const cv::Mat& grey);

// An image decoded from file bytes (cv::imdecode flags); empty on failure.
cv::Mat DecodeImage(const std::vector<unsigned char>& bytes, int flags);

void ReportProgress(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace stages
