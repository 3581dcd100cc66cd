/*
 * Loads, measures and encodes pictures, turning exceptions from the codecs into an empty picture,
 * a false or a result code. LoadPhoto reads the file into memory once and offers the bytes to the
 * JPEG decoder first; only what that calls Other goes on to the header check and then to the
 * general decoder. The pixel limit is therefore applied before decoding where the header is
 * understood, and again to the decoded picture. While LoadPhoto and LoadOwnAlpha run the general
 * decoder, the process's error descriptor is pointed elsewhere. Saving encodes in memory before
 * the file system is touched.
 */
#include "platform/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/image_codecs.h"
#include "platform/paths.h"
#include "platform/plain_image_codecs.h"

namespace platform {

void PrepareImageLibrary() {
    LineBufferStandardOutput();
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::setNumThreads(0);
}

cv::Mat LoadImage(const std::string& path, int flags) {
    // The name is resolved before the folder test, so that the test and the decoder both see the
    // spelling that is on the disk.
    const std::string native = NativePath(PathIgnoringCase(path));
    if (IsDirectory(native)) return cv::Mat();
    try {
        return Codecs().load(native, flags);
    } catch (...) {
        return cv::Mat();
    }
}

namespace {

// An unsigned number of the given bytes at the offset, in either byte order;
// 0 past the end of the bytes.
unsigned long long Number(const std::vector<unsigned char>& b, size_t at, int bytes, bool big) {
    // A read that would run past the end gives 0 as a whole, never part of a number. Bytes are
    // placed by shifting, so this computer's own byte order plays no part: 01 02 gives 258 with
    // big set and 513 without.
    if (at + static_cast<size_t>(bytes) > b.size()) return 0;
    unsigned long long value = 0;
    for (int k = 0; k < bytes; ++k)
        value |= static_cast<unsigned long long>(b[at + k]) << (8 * (big ? bytes - 1 - k : k));
    return value;
}

// The first image's width and height in a TIFF's first directory.
void TiffSize(const std::vector<unsigned char>& b, bool big, unsigned long long* width,
              unsigned long long* height) {
    const unsigned long long ifd = Number(b, 4, 4, big);
    const unsigned long long entries = Number(b, ifd, 2, big);
    for (unsigned long long e = 0; e < entries; ++e) {
        const size_t at = static_cast<size_t>(ifd + 2 + 12 * e);
        // The entry count comes from the file and can be as high as 65535, so the walk ends at the
        // first 12-byte entry that does not lie whole within the bytes.
        if (at + 12 > b.size()) return;
        const unsigned long long tag = Number(b, at, 2, big), type = Number(b, at + 2, 2, big);
        // Type 3 is a 2-byte value, type 4 a 4-byte one. The short value sits at the start of the
        // 4-byte field in either byte order and must be read at its own length: a big-endian 640
        // is stored as 02 80 00 00, which a 4-byte read would make 41943040.
        if ((tag != 256 && tag != 257) || (type != 3 && type != 4)) continue;
        (tag == 256 ? *width : *height) = Number(b, at + 8, type == 3 ? 2 : 4, big);
    }
}

// The width and height a PNG, BMP, TIFF or WebP header declares; zero when the
// bytes are none of these (a JPEG's are read by its decoder).
void DeclaredSize(const std::vector<unsigned char>& b, unsigned long long* width,
                  unsigned long long* height) {
    *width = *height = 0;
    // The length comes from strlen, so a signature with a zero byte cannot be tested this way; the
    // TIFF marks below are compared byte by byte for that reason. The cast to unsigned char lets
    // \x89 match where char is signed.
    const auto is = [&](size_t at, const char* text) {
        const size_t n = std::strlen(text);
        return at + n <= b.size() &&
               std::equal(text, text + n, b.begin() + at, [](char t, unsigned char c) {
                   return static_cast<unsigned char>(t) == c;
               });
    };
    if (is(0, "\x89PNG\r\n\x1A\n") && is(12, "IHDR")) {
        *width = Number(b, 16, 4, true);
        *height = Number(b, 20, 4, true);
    } else if (is(0, "BM") && b.size() >= 26) {
        // The height is negative for a picture stored top row first.
        *width = Number(b, 18, 4, false);
        // The 32 bits are taken as signed, so FF FF FE 20 (stored low byte first) is -480 and
        // gives 480. Negating in 64 bits keeps the lowest value, -2147483648, from overflowing.
        const auto h = static_cast<int32_t>(static_cast<uint32_t>(Number(b, 22, 4, false)));
        *height = static_cast<unsigned long long>(h < 0 ? -static_cast<long long>(h) : h);
    } else if (b.size() >= 4 && b[0] == 'I' && b[1] == 'I' && b[2] == '*' && b[3] == 0) {
        TiffSize(b, false, width, height);
    } else if (b.size() >= 4 && b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == '*') {
        TiffSize(b, true, width, height);
    } else if (is(0, "RIFF") && is(8, "WEBP")) {
        if (is(12, "VP8X")) {
            *width = Number(b, 24, 3, false) + 1;
            *height = Number(b, 27, 3, false) + 1;
        } else if (is(12, "VP8L") && b.size() >= 25 && b[20] == 0x2F) {
            // Two 14-bit fields, each holding its size less one, the width lowest. For 640 x 480
            // the number is 639 + 479 * 16384 = 7848575; the mask gives 639 and the shift 479, and
            // adding one restores both.
            const unsigned long long bits = Number(b, 21, 4, false);
            *width = (bits & 0x3FFF) + 1;
            *height = ((bits >> 14) & 0x3FFF) + 1;
        } else if (is(12, "VP8 ") && b.size() >= 30) {
            *width = Number(b, 26, 2, false) & 0x3FFF;
            *height = Number(b, 28, 2, false) & 0x3FFF;
        }
    }
}

// The error stream shut for as long as the object lives. The image library
// writes some complaints about a file it cannot decode straight to it, naming
// no file ("imdecode_(''): can't read data: ..."), and so do the decoders it
// links; the import reports every such file itself, by name.
class QuietErrorStream {
  public:
    // Text already buffered is flushed first so that it still reaches the real stream. The
    // redirection needs both descriptors: without a saved copy the stream could not be restored,
    // so it is then left as it is.
    QuietErrorStream() {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    // Flushing before the restore sends whatever the decoder left in the buffer to the null device
    // too, not to the console.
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
    // cv::Size holds ints, so larger sizes are capped: a declared 4294967295 is reported as
    // 2147483647.
    photo.declared = cv::Size(static_cast<int>(std::min<unsigned long long>(width, INT32_MAX)),
                              static_cast<int>(std::min<unsigned long long>(height, INT32_MAX)));
    return photo;
}

}  // namespace

Photo LoadPhoto(const std::string& path, unsigned long long mostPixels) {
    Photo photo;
    std::vector<unsigned char> bytes;
    // Photo starts as Unreadable, so each early return of an untouched photo reports that.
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
    // A header that was not recognised leaves 0 x 0, which passes here and is caught by the check
    // after decoding. The product cannot mislead: two factors within 32 bits fit in 64, and a
    // greater one is refused by the other two tests.
    if (width * height > mostPixels || width > UINT32_MAX || height > UINT32_MAX)
        return TooLarge(width, height);
    try {
        // Lives to the end of the try block, and is also destroyed when the decoder throws, so the
        // error stream is back before anything else is reported.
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
        // Grey with alpha or plain colour has no fourth channel and counts as having no alpha of
        // its own.
        if (unchanged.empty() || unchanged.channels() != 4) return cv::Mat();
        cv::extractChannel(unchanged, alpha, 3);
        // 257 is 65535 / 255, so full 16-bit opacity becomes exactly 255 and zero stays zero.
        // Depths other than 8 and 16 bits are not converted and give an empty image below.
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
    // A dot in a folder's name is no extension: in "out.d/photo" the last dot is at 5 - 2 = 3 and
    // the last slash at 5, so the path is refused.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    try {
        return !image.empty() && Codecs().encode(native.substr(dot), image, bytes);
    } catch (...) {
        return false;
    }
}

bool SaveImage(const std::string& path, const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    // A failed encoding ends here, before any write, so an older file of that name stays
    // untouched.
    return EncodeImage(path, image, &bytes) && WriteFileAtomically(path, bytes, false);
}

}  // namespace platform
