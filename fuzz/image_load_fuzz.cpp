// Arbitrary bytes through the stage programs' image load path: the file is
// loaded as grey (how masks are read) and as colour (photographs), and every
// picture that loads goes on through what the programs do next with it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "platform/image_file.h"
#include "tests/test_support.h"

namespace {

testing_support::ScratchDir* g_dir = nullptr;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The decoders refuse pictures above this many pixels before allocating
    // them; the programs keep OpenCV's own limit, the fuzzer a small one so
    // that a few header bytes cannot make it allocate gigabytes per run.
    setenv("OPENCV_IO_MAX_IMAGE_PIXELS", "1048576", 1);
    g_dir = new testing_support::ScratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = *g_dir / "input.jpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), size);

    const cv::Mat grey = platform::LoadImage(path, cv::IMREAD_GRAYSCALE);
    Check(grey.empty() || (grey.type() == CV_8UC1 && grey.rows > 0 && grey.cols > 0),
          "a grey load gives an empty image or an 8-bit one-channel picture");
    const cv::Mat colour = platform::LoadImage(path, cv::IMREAD_COLOR);
    Check(colour.empty() || (colour.type() == CV_8UC3 && colour.rows > 0 && colour.cols > 0),
          "a colour load gives an empty image or an 8-bit three-channel picture");
    return 0;
}
