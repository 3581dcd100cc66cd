// The image library's reading and encoding as the programs reach it. Every
// program links them (image_codecs_linked.cpp), but for the Saliencer, which
// reads and writes plain JPEG and PNG pictures alone and is started once per
// working folder, often for a photograph or two: it decodes and encodes those
// itself, byte for byte as the image library does (platform/plain_image_codecs.h),
// and loads the image library, as a module beside the program, only for
// anything else (image_codecs_on_demand.cpp). The image library pulls in well
// over a hundred shared libraries, whose loading costs a process about 80 ms
// at its start.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace platform {

struct ImageCodecs {
    // cv::imread of a native path; may throw.
    cv::Mat (*load)(const std::string& nativePath, int flags);
    // cv::imdecode of a file's bytes; may throw.
    cv::Mat (*decode)(const std::vector<unsigned char>& bytes, int flags);
    // cv::imencode for the extension (".jpg", ...); may throw.
    bool (*encode)(const std::string& extension, const cv::Mat& image,
                   std::vector<unsigned char>* bytes);
};

const ImageCodecs& Codecs();

}  // namespace platform

// The module's one entry: the codecs of the image library as linked into it.
extern "C" const platform::ImageCodecs* QuendaImageCodecs();
