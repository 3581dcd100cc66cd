// Fatal checks. A violated precondition makes the image library's error report
// (status, function, message, source name and line), prints it to the error
// stream as OpenCV formats it and ends the process with status 1.
#pragma once

namespace platform {

// Status -3 is OpenCV's internal-error status used by every check of the system.
constexpr int kStsInternal = -3;

[[noreturn]] void FatalError(int status, const char* function, const char* message,
                             const char* sourceName, int line);

}  // namespace platform
