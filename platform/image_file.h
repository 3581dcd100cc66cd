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
