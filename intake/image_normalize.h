// Photograph import: every file a pattern matches is trimmed of its
// near-uniform borders, scaled so that its shorter side gets a fixed length,
// cut down to sides that are multiples of 8 and written under its own name
// (blanks made underscores) into a destination folder.
//
// Images are 8-bit, three interleaved channels (blue, green, red) unless a
// function says otherwise. A line (row or column) is uniform when, in every
// channel on its own, the largest sample minus the smallest is at most 30.
// Nothing here throws; per-input problems end that input and the run goes on.
#pragma once

#include <opencv2/core.hpp>

class ImageNormalize {
  public:
    // The whole import run. A shorterLen of 10 or less (or a missing text) is
    // a fatal report before anything is printed or created. The source is a
    // pattern, or a folder, which stands for the pictures in it. Every output
    // is a JPEG, <base>.jpg, whatever the photograph's format, so that the
    // later stages find it. Photographs that declare more than mostPixels
    // pixels are refused before they are decoded. Returns the exit status:
    // 0 when every picture is imported (or was), 2 when some failed (each
    // named on the error stream), 3 when the source holds no picture.
    static int NormalizeImages(const char* srcImgNamesWildcard, const char* dstImgDir,
                               int shorterLen, unsigned long long mostPixels = kMostPixels);

    // One picture as the import leaves it: its borders trimmed (TrimBorders),
    // scaled bicubically so that its shorter side is shorterLen, both sides
    // rounded down to multiples of 8. Empty when the trimmed picture's shorter
    // side is under half of shorterLen, when the input is no 8-bit
    // three-channel image, or when memory ran out. trimmedView, where given,
    // receives the trimmed part as a view of the input (its box is what the
    // import records).
    static cv::Mat NormalizeImage(const cv::Mat& img8U3C, int shorterLen,
                                  cv::Mat* trimmedView = nullptr);

    // The default limit on a photograph's pixels.
    static constexpr unsigned long long kMostPixels = 200000000ULL;

    // The picture without its borders, trimmed on all four sides (each keeping
    // at least one line) until a whole pass trims nothing. Always a new image
    // that shares no pixels with the input; empty when the input is no 8-bit
    // three-channel image or memory ran out.
    static cv::Mat TrimBorders(const cv::Mat& img8U3C);

    // Drops the uniform rows at the top of the view (never its last row) by
    // narrowing the view; no pixel is copied. Returns the number dropped.
    static int TrimTopRows(cv::Mat& view8U3C);

    // Number of uniform rows at the top of a one-channel 8-bit plane.
    static int CountUniformRows(const cv::Mat& img8U1C);
};
