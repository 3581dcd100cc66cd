// Border trimming works on views of the loaded picture: every side is judged
// directly on the current view (rows through row pointers, columns a block at
// a time so that memory is read row by row), and only the final picture is
// copied. The result is the same as turning the picture with flips and
// transpositions so that every side becomes the top.
#include "intake/image_normalize.h"

#include <algorithm>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/fatal.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "support/kp_log.h"

namespace {

constexpr int kMaxUniformSpread = 30;
constexpr int kProgressEvery = 50;
constexpr int kColumnBlock = 64;

enum class Side { Top, Bottom, Left, Right };

// True when the row of n pixels of CN channels is uniform.
template <int CN>
bool RowIsUniform(const uchar* row, int n) {
    uchar lo[CN], hi[CN];
    for (int k = 0; k < CN; ++k) lo[k] = hi[k] = row[k];
    for (int i = 1; i < n; ++i) {
        const uchar* p = row + i * CN;
        for (int k = 0; k < CN; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    for (int k = 0; k < CN; ++k)
        if (hi[k] - lo[k] > kMaxUniformSpread) return false;
    return true;
}

// Number of uniform rows counted inward from the top or bottom, at most limit.
template <int CN>
int UniformRows(const cv::Mat& img, bool fromBottom, int limit) {
    for (int n = 0; n < limit; ++n) {
        const int y = fromBottom ? img.rows - 1 - n : n;
        if (!RowIsUniform<CN>(img.ptr<uchar>(y), img.cols)) return n;
    }
    return std::max(limit, 0);
}

// Number of uniform columns counted inward from the left or right, at most
// limit. Columns are taken a block at a time; each row of the block updates
// the running extremes of the columns before the first one already known not
// to be uniform, which is all the count depends on.
template <int CN>
int UniformColumns(const cv::Mat& img, bool fromRight, int limit) {
    uchar lo[kColumnBlock][CN], hi[kColumnBlock][CN];
    for (int start = 0; start < limit; start += kColumnBlock) {
        const int end = std::min(start + kColumnBlock, limit);
        int known = end - start;  // columns of the block still possibly uniform
        const auto column = [&](int n) { return fromRight ? img.cols - 1 - n : n; };
        const uchar* first = img.ptr<uchar>(0);
        for (int j = 0; j < known; ++j)
            for (int k = 0; k < CN; ++k) lo[j][k] = hi[j][k] = first[column(start + j) * CN + k];
        for (int y = 1; y < img.rows && known > 0; ++y) {
            const uchar* row = img.ptr<uchar>(y);
            for (int j = 0; j < known; ++j) {
                const uchar* p = row + column(start + j) * CN;
                bool spreadTooWide = false;
                for (int k = 0; k < CN; ++k) {
                    lo[j][k] = std::min(lo[j][k], p[k]);
                    hi[j][k] = std::max(hi[j][k], p[k]);
                    spreadTooWide |= hi[j][k] - lo[j][k] > kMaxUniformSpread;
                }
                if (spreadTooWide) {
                    known = j;
                    break;
                }
            }
        }
        if (known < end - start) return start + known;
    }
    return std::max(limit, 0);
}

// The uniform lines at one side of a 3-channel view, keeping at least one line.
int TrimCount(const cv::Mat& view, Side side) {
    switch (side) {
        case Side::Top:
            return std::min(view.rows - 1, UniformRows<3>(view, false, view.rows - 1));
        case Side::Bottom:
            return std::min(view.rows - 1, UniformRows<3>(view, true, view.rows - 1));
        case Side::Left:
            return std::min(view.cols - 1, UniformColumns<3>(view, false, view.cols - 1));
        case Side::Right:
            return std::min(view.cols - 1, UniformColumns<3>(view, true, view.cols - 1));
    }
    return 0;
}

// Bicubic resize; false instead of an exception (e.g. when memory runs out).
bool ResizeBicubic(const cv::Mat& src, cv::Mat& dst, int width, int height) {
    try {
        cv::resize(src, dst, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

int ImageNormalize::CountUniformRows(const cv::Mat& img8U1C) {
    if (img8U1C.rows <= 0) return 0;
    return UniformRows<1>(img8U1C, false, img8U1C.rows);
}

int ImageNormalize::TrimTopRows(cv::Mat& view8U3C) {
    const int height = view8U3C.rows;
    const int candidate = TrimCount(view8U3C, Side::Top);
    if (candidate > 0 && candidate < height) view8U3C = view8U3C.rowRange(candidate, height);
    return candidate;
}

cv::Mat ImageNormalize::TrimBorders(const cv::Mat& img8U3C) {
    cv::Mat view = img8U3C;
    if (view.empty()) return cv::Mat();
    for (;;) {
        const int top = TrimTopRows(view);
        const int bottom = TrimCount(view, Side::Bottom);
        if (bottom > 0) view = view.rowRange(0, view.rows - bottom);
        const int left = TrimCount(view, Side::Left);
        if (left > 0) view = view.colRange(left, view.cols);
        const int right = TrimCount(view, Side::Right);
        if (right > 0) view = view.colRange(0, view.cols - right);
        if (top + bottom + left + right == 0) break;
    }
    try {
        return view.clone();
    } catch (...) {
        return cv::Mat();
    }
}

void ImageNormalize::NormalizeImages(const char* srcImgNamesWildcard, const char* dstImgDir,
                                     int shorterLen) {
    if (srcImgNamesWildcard == nullptr || dstImgDir == nullptr || shorterLen <= 10) {
        platform::FatalError(
            platform::kStsInternal, "ImageNormalize::NormalizeImages",
            "Assertion: srcImgNamesWildcard != NULL && dstImgDir != NULL && shorterLen > 10 failed",
            ".\\ImageNormalize", 127);
    }
    std::printf("Normalize images %s to match shorter size %d and save them to %s\n",
                srcImgNamesWildcard, shorterLen, dstImgDir);
    CreatePath(dstImgDir);

    int count = 0;
    for (const platform::FoundFile& entry : platform::FindFiles(srcImgNamesWildcard)) {
        std::string name = entry.fileName;
        std::replace(name.begin(), name.end(), ' ', '_');
        const std::string outputPath = std::string(dstImgDir) + "\\" + name;
        if (count % kProgressEvery == 0)
            std::printf("Processing file %s\r", entry.filePath.c_str());
        ++count;

        // Parallel instances coordinate through this test alone; outputs
        // appear complete or not at all, so an existing one is finished work.
        if (platform::PathExists(outputPath)) continue;
        cv::Mat loaded = platform::LoadImage(entry.filePath, cv::IMREAD_COLOR);
        if (loaded.empty()) continue;
        const cv::Mat trimmed = TrimBorders(loaded);
        loaded.release();
        if (trimmed.empty()) continue;

        const int shorter = std::min(trimmed.cols, trimmed.rows);
        if (shorterLen * 0.5 > shorter) {
            std::printf("Input image %s is too small: %d*%d\n", entry.filePath.c_str(),
                        trimmed.rows, trimmed.cols);
            continue;
        }
        const double scale = static_cast<double>(shorterLen) / shorter;
        const int width = static_cast<int>(trimmed.cols * scale) / 8 * 8;
        const int height = static_cast<int>(trimmed.rows * scale) / 8 * 8;
        cv::Mat resized;
        if (!ResizeBicubic(trimmed, resized, width, height)) continue;
        // An output that cannot be written (unknown extension, full disk, a
        // folder in the way) is left out like any other failed input.
        platform::SaveImage(outputPath, resized);
    }
    std::printf("All %d results have been saved to %-40s\n", count, dstImgDir);
}
