/*
 * Has OpenCV format the report by throwing its exception and catching it here, then ends the
 * process.
 */
#include "platform/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>

namespace platform {

void FatalError(int status, const char* function, const char* message, const char* sourceName,
                int line) {
    try {
        cv::error(status, message, function, sourceName, line);
    } catch (const cv::Exception& report) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s", report.what());
        std::fflush(stderr);
    } catch (...) {
    }
    // Static objects are destroyed on exit, the callers' local ones are not.
    std::exit(1);
}

}  // namespace platform
