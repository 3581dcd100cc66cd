#include "platform/image_file.h"

#include <opencv2/core/utils/logger.hpp>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/image_codecs.h"
#include "platform/paths.h"

namespace platform {

void PrepareImageLibrary() {
    LineBufferStandardOutput();
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::setNumThreads(0);
}

cv::Mat LoadImage(const std::string& path, int flags) {
    const std::string native = NativePath(PathIgnoringCase(path));
    if (IsDirectory(native)) return cv::Mat();
    try {
        return Codecs().load(native, flags);
    } catch (...) {
        return cv::Mat();
    }
}

bool EncodeImage(const std::string& path, const cv::Mat& image, std::vector<unsigned char>* bytes) {
    const std::string native = NativePath(path);
    const size_t dot = native.find_last_of('.');
    const size_t slash = native.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    try {
        return !image.empty() && Codecs().encode(native.substr(dot), image, bytes);
    } catch (...) {
        return false;
    }
}

bool SaveImage(const std::string& path, const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    return EncodeImage(path, image, &bytes) && WriteFileAtomically(path, bytes, false);
}

}  // namespace platform
