// Loading and saving images. OpenCV throws on some bad inputs; these wrappers
// catch everything at this boundary and report a failed load or save instead.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace platform {

// Called first by every program. The image library's own log lines (a warning
// on the error stream for every file it cannot read, and the like) are switched
// off: the programs report such problems themselves. Its thread pool is switched
// off too: every program is single-threaded, and parallel work comes from
// starting several processes, each of which would otherwise start one thread
// per core. Standard output is made line-buffered (console.h), so that progress
// reaches a file or a pipe as it happens.
void PrepareImageLibrary();

// cv::imread with the given flags (cv::IMREAD_GRAYSCALE, cv::IMREAD_COLOR, ...);
// an empty image when the file is missing, a folder, or cannot be decoded.
cv::Mat LoadImage(const std::string& path, int flags);

// A photograph as the import loads it, in colour (8-bit, three channels) and
// upright, with what went wrong named. Any format the image library reads is
// taken. The size a file declares is checked against the limit before its
// pixels are decoded where the header is read here (JPEG, PNG, BMP, TIFF,
// WebP); a picture of another format is checked once decoded. The decoder's own warnings never
// reach the console: a JPEG whose picture data end early or are corrupt is
// Damaged, with the decoder's words.
struct Photo {
    enum class Result { Loaded, Unreadable, Damaged, TooLarge };
    Result result = Result::Unreadable;
    cv::Mat picture;
    cv::Size declared;    // for TooLarge: the size the file declares
    std::string problem;  // for Damaged: what the decoder found
};
Photo LoadPhoto(const std::string& path, unsigned long long mostPixels);

// The photograph's own alpha plane (8-bit, one channel, its size loaded as
// given), or an empty image when it has none (a JPEG is not decoded for it) or
// cannot be loaded.
cv::Mat LoadOwnAlpha(const std::string& path);

// Encodes the image in the format the path's extension names; false when the
// extension is unknown or encoding fails.
bool EncodeImage(const std::string& path, const cv::Mat& image, std::vector<unsigned char>* bytes);

// Encodes the image in the format its extension names and puts it in place
// atomically, replacing a file of that name: readers see no file, the old file
// or the complete new one. False when the extension is unknown, encoding fails
// or the file system refuses. Outputs that processes race for are claimed
// through OutputClaim (platform/output_claim.h) instead.
bool SaveImage(const std::string& path, const cv::Mat& image);

}  // namespace platform
