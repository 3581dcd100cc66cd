// Arbitrary bytes through the stage programs' image load path: the file is
// loaded as grey (how masks are read) and as colour (photographs), and every
// picture that loads goes on through what the programs do next with it.
// scripts/fuzz lowers OpenCV's limit on the pixels of a picture
// (OPENCV_IO_MAX_IMAGE_PIXELS, read when the library loads) so that a few
// header bytes cannot make each run allocate gigabytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "intake/image_normalize.h"
#include "matching/contour_match.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/plain_image_codecs.h"
#include "refine/mask_operations.h"
#include "refine/mend_mask.h"
#include "saliency/saliency.h"
#include "segment/partition.h"
#include "support/binary_mask.h"
#include "tests/test_support.h"

namespace {

testing_support::ScratchDir* g_dir = nullptr;
constexpr size_t kCostlyPixels = 128 * 128;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every refinement pass prints a line.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    g_dir = new testing_support::ScratchDir();
    platform::MakeDirectory(*g_dir / "in");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = *g_dir / "in/input.jpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), size);

    const cv::Mat grey = platform::LoadImage(path, cv::IMREAD_GRAYSCALE);
    Check(grey.empty() || (grey.type() == CV_8UC1 && grey.rows > 0 && grey.cols > 0),
          "a grey load gives an empty image or an 8-bit one-channel picture");
    const cv::Mat colour = platform::LoadImage(path, cv::IMREAD_COLOR);
    Check(colour.empty() || (colour.type() == CV_8UC3 && colour.rows > 0 && colour.cols > 0),
          "a colour load gives an empty image or an 8-bit three-channel picture");

    // The Saliencer's own codecs: a file they decode, they decode as the image
    // library does, and what they encode is the library's bytes.
    const cv::Mat plain = platform::DecodePlainJpeg(std::vector<unsigned char>(data, data + size));
    Check(plain.empty() ||
              (colour.size() == plain.size() && cv::norm(colour, plain, cv::NORM_INF) == 0),
          "the plain decoder gives the image library's picture");
    for (const cv::Mat* picture : {&grey, &colour}) {
        if (picture->empty() || picture->total() > kCostlyPixels) continue;
        std::vector<unsigned char> library, own;
        Check(cv::imencode(".png", *picture, library) && platform::EncodePlainPng(*picture, &own) &&
                  own == library,
              "the plain PNG encoder writes the image library's bytes");
        Check(cv::imencode(".jpg", *picture, library) &&
                  platform::EncodePlainJpeg(*picture, &own) && own == library,
              "the plain JPEG encoder writes the image library's bytes");
    }

    // The import stage: the whole import of the one file, and the trimming on
    // its own.
    if (!colour.empty()) {
        const cv::Mat trimmed = ImageNormalize::TrimBorders(colour);
        Check(trimmed.empty() ||
                  (trimmed.type() == CV_8UC3 && trimmed.rows >= 1 && trimmed.cols >= 1 &&
                   trimmed.rows <= colour.rows && trimmed.cols <= colour.cols),
              "trimming keeps at least one line and adds none");
    }
    ImageNormalize::NormalizeImages((*g_dir / "in/*.jpg").c_str(), (*g_dir / "out").c_str(), 16);
    const std::string output = *g_dir / "out/input.jpg";
    if (platform::PathExists(output)) {
        const cv::Mat written = platform::LoadImage(output, cv::IMREAD_UNCHANGED);
        Check(!written.empty() && written.cols % 8 == 0 && written.rows % 8 == 0,
              "an imported picture decodes, with sides that are multiples of 8");
        platform::RemoveFile(output);
    }

    // The middle stages: saliency cut, partition, and the mask matching of the
    // grey picture against a disc, snapped to the partition. Like the
    // refinement below, they are costly; small pictures show their faults too.
    if (!colour.empty() && colour.total() <= kCostlyPixels) {
        const cv::Mat saliency = stages::ComputeSaliency(colour);
        Check(saliency.size() == colour.size() && saliency.type() == CV_8UC1, "saliency map form");
        const cv::Mat salient = stages::SalientRegionMask(colour, saliency);
        Check(salient.size() == colour.size(), "saliency mask form");
        int regions = 0;
        const cv::Mat labels = stages::PartitionImage(colour, &regions);
        Check(labels.size() == colour.size() && regions >= 1, "a partition labels every pixel");
        cv::Mat labels16U;
        labels.convertTo(labels16U, CV_16U);
        if (!grey.empty()) {
            static const cv::Mat disc = [] {
                cv::Mat mask = cv::Mat::zeros(40, 40, CV_8UC1);
                cv::circle(mask, cv::Point(20, 20), 12, cv::Scalar(255), cv::FILLED);
                return mask;
            }();
            const cv::Mat region = BinariseMask(grey);
            const cv::Mat aligned = stages::AlignTemplate(disc, region);
            if (!aligned.empty()) {
                const cv::Mat blended = stages::BlendShapes(region, aligned, 0.5, 0.5);
                stages::SnapToPartition(blended, labels16U);
                stages::IntersectionOverUnion(region, aligned);
            }
        }
    }

    // The refinement stage: the grey picture as a mask, binarised, against the
    // colour one (both are of one size, being one file), as MaskMender does.
    if (grey.empty() || colour.empty()) return 0;
    Check(grey.size() == colour.size(), "grey and colour loads of one file agree in size");
    cv::Mat mask = BinariseMask(grey);
    cv::Mat largest = mask.clone();
    const int kept = KeepLargestRegion(mask, largest);
    Check(kept >= 0 && kept <= cv::countNonZero(mask), "the largest region lies in the mask");
    if (colour.total() > kCostlyPixels) return 0;
    cv::Mat outlined = colour.clone();
    MendMask(colour, mask);
    Check(mask.size() == colour.size() && mask.type() == CV_8UC1,
          "the refined mask keeps its form");
    Check(cv::countNonZero(mask == 0) + cv::countNonZero(mask == 255) ==
              static_cast<int>(mask.total()),
          "the refined mask holds 0 and 255 only");
    DrawRegionOutline(mask, outlined, cv::Scalar(0, 0, 255, 0));
    return 0;
}
