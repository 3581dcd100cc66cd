/*
 * Fills the codec table with thin wrappers around OpenCV's imread, imdecode and imencode; callers
 * reach them through the pointers Codecs returns, and exceptions pass through to them.
 */
#include <opencv2/imgcodecs.hpp>

#include "platform/image_codecs.h"

namespace platform {

namespace {

cv::Mat Load(const std::string& nativePath, int flags) { return cv::imread(nativePath, flags); }

cv::Mat Decode(const std::vector<unsigned char>& bytes, int flags) {
    return cv::imdecode(bytes, flags);
}

bool Encode(const std::string& extension, const cv::Mat& image, std::vector<unsigned char>* bytes) {
    return cv::imencode(extension, image, *bytes);
}

}  // namespace

const ImageCodecs& Codecs() {
    static const ImageCodecs codecs = {Load, Decode, Encode};
    return codecs;
}

}  // namespace platform
