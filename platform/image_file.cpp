#include "platform/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "platform/file_system.h"
#include "platform/image_codecs.h"
#include "platform/paths.h"
#include "platform/plain_image_codecs.h"

namespace platform {

void PrepareImageLibrary() {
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

namespace {

unsigned long BigEndian32(const std::vector<unsigned char>& b, size_t at) {
    return (static_cast<unsigned long>(b[at]) << 24) |
           (static_cast<unsigned long>(b[at + 1]) << 16) |
           (static_cast<unsigned long>(b[at + 2]) << 8) | b[at + 3];
}

long LittleEndian32(const std::vector<unsigned char>& b, size_t at) {
    return static_cast<int32_t>(
        static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
        (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24));
}

// The width and height a PNG or BMP header declares; zero when the bytes are
// neither (a JPEG's are read by its decoder).
void DeclaredSize(const std::vector<unsigned char>& b, unsigned long long* width,
                  unsigned long long* height) {
    *width = *height = 0;
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 24 && std::equal(kPng, kPng + 8, b.begin()) &&
        std::equal(b.begin() + 12, b.begin() + 16, "IHDR")) {
        *width = BigEndian32(b, 16);
        *height = BigEndian32(b, 20);
    } else if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
        const long w = LittleEndian32(b, 18), h = LittleEndian32(b, 22);
        *width = static_cast<unsigned long long>(w < 0 ? -w : w);
        *height = static_cast<unsigned long long>(h < 0 ? -h : h);
    }
}

// The error stream shut for as long as the object lives. The image library
// writes some complaints about a file it cannot decode straight to it, naming
// no file ("imdecode_(''): can't read data: ..."), and so do the decoders it
// links; the import reports every such file itself, by name.
class QuietErrorStream {
  public:
    QuietErrorStream() {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietErrorStream() {
        std::fflush(stderr);
        if (m_saved < 0) return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    QuietErrorStream(const QuietErrorStream&) = delete;
    QuietErrorStream& operator=(const QuietErrorStream&) = delete;

  private:
    int m_saved = -1;
};

Photo TooLarge(unsigned long long width, unsigned long long height) {
    Photo photo;
    photo.result = Photo::Result::TooLarge;
    photo.declared = cv::Size(static_cast<int>(std::min<unsigned long long>(width, INT32_MAX)),
                              static_cast<int>(std::min<unsigned long long>(height, INT32_MAX)));
    return photo;
}

}  // namespace

Photo LoadPhoto(const std::string& path, unsigned long long mostPixels) {
    Photo photo;
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, &bytes) || bytes.empty()) return photo;
    JpegPhoto jpeg = DecodeJpegPhoto(bytes, mostPixels);
    switch (jpeg.result) {
        case JpegPhoto::Result::Decoded:
            photo.result = Photo::Result::Loaded;
            photo.picture = std::move(jpeg.picture);
            return photo;
        case JpegPhoto::Result::Damaged:
            photo.result = Photo::Result::Damaged;
            photo.problem = jpeg.problem;
            return photo;
        case JpegPhoto::Result::TooLarge:
            return TooLarge(static_cast<unsigned long long>(jpeg.declared.width),
                            static_cast<unsigned long long>(jpeg.declared.height));
        case JpegPhoto::Result::Other:
            break;
    }
    unsigned long long width = 0, height = 0;
    DeclaredSize(bytes, &width, &height);
    if (width * height > mostPixels || width > UINT32_MAX || height > UINT32_MAX)
        return TooLarge(width, height);
    try {
        const QuietErrorStream quiet;
        photo.picture = Codecs().decode(bytes, cv::IMREAD_COLOR);
    } catch (...) {
        photo.picture.release();
    }
    bytes = std::vector<unsigned char>();
    if (photo.picture.empty()) return photo;
    if (static_cast<unsigned long long>(photo.picture.total()) > mostPixels)
        return TooLarge(static_cast<unsigned long long>(photo.picture.cols),
                        static_cast<unsigned long long>(photo.picture.rows));
    photo.result = Photo::Result::Loaded;
    return photo;
}

cv::Mat LoadOwnAlpha(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, &bytes)) return cv::Mat();
    // A JPEG has no alpha: not decoded a second time for nothing.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return cv::Mat();
    cv::Mat alpha;
    try {
        const QuietErrorStream quiet;
        const cv::Mat unchanged = Codecs().decode(bytes, cv::IMREAD_UNCHANGED);
        if (unchanged.empty() || unchanged.channels() != 4) return cv::Mat();
        cv::extractChannel(unchanged, alpha, 3);
        if (alpha.depth() == CV_16U) alpha.convertTo(alpha, CV_8U, 1.0 / 257);
    } catch (...) {
        return cv::Mat();
    }
    return alpha.depth() == CV_8U ? alpha : cv::Mat();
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
