// JPEGs of kinds the image library does not write (progressive, chroma kept
// whole, components in scans of their own, CMYK), straight through libjpeg:
// for tests and benchmarks of the decoders that must read them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <opencv2/core.hpp>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace testing_support {

// The 8-bit picture's samples (one row of it a scan line, its channels the
// space's components) as a JPEG at the given quality; kind, when given, changes
// the settings after the defaults (sampling, progression, scans).
inline std::vector<unsigned char> JpegOfKind(
    const cv::Mat& samples, J_COLOR_SPACE space, int quality,
    const std::function<void(jpeg_compress_struct*)>& kind = {}) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(samples.cols);
    info.image_height = static_cast<JDIMENSION>(samples.rows);
    info.input_components = samples.channels();
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (kind) kind(&info);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < samples.rows; ++y) {
        JSAMPROW row = const_cast<unsigned char*>(samples.ptr<unsigned char>(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<unsigned char> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Kinds for JpegOfKind.
inline void Progressive(jpeg_compress_struct* info) { jpeg_simple_progression(info); }
inline void FullChroma(jpeg_compress_struct* info) {
    info->comp_info[0].h_samp_factor = info->comp_info[0].v_samp_factor = 1;
}

}  // namespace testing_support
