#include "support/stage_walk.h"

#include <cstdarg>
#include <cstdio>
#include <exception>

#include "platform/image_codecs.h"

namespace stages {

std::string BaseName(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

InputTally ForEachFile(const std::string& pattern,
                       const std::function<InputOutcome(const platform::FoundFile&)>& visit) {
    return ForEachFile(platform::FindFiles(pattern), visit);
}

InputTally ForEachFile(const std::vector<platform::FoundFile>& files,
                       const std::function<InputOutcome(const platform::FoundFile&)>& visit) {
    InputTally tally;
    for (const platform::FoundFile& found : files) {
        InputOutcome outcome = InputOutcome::Failed;
        try {
            outcome = visit(found);
        } catch (const std::exception& e) {
            ReportProblem("Failed on %s: %s\n", found.filePath.c_str(), e.what());
        } catch (...) {
            ReportProblem("Failed on %s\n", found.filePath.c_str());
        }
        tally.Add(outcome, found.fileName);
    }
    return tally;
}

int GuardedMain(const char* programName, const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        ReportProblem("%s stopped: %s\n", programName, e.what());
    } catch (...) {
        ReportProblem("%s stopped by an unexpected error\n", programName);
    }
    return 1;
}

cv::Mat DecodeImage(const std::vector<unsigned char>& bytes, int flags) {
    if (bytes.empty()) return cv::Mat();
    try {
        return platform::Codecs().decode(bytes, flags);
    } catch (...) {
        return cv::Mat();
    }
}

void ReportProgress(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

void ReportProblem(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

}  // namespace stages
