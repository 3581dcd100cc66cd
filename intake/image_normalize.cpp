// Border trimming works on views of the loaded picture: every side is judged
// directly on the current view (rows through row pointers, columns a block at
// a time so that memory is read row by row), with the same result as turning
// the picture with flips and transpositions so that every side becomes the
// top. TrimBorders copies the final view once; the import resizes from it.
#include "intake/image_normalize.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <string>

#include "intake/intake_record.h"
#include "platform/fatal.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/output_claim.h"
#include "platform/paths.h"
#include "support/input_tally.h"
#include "support/kp_log.h"

namespace {

constexpr int kMaxUniformSpread = 30;
constexpr int kProgressEvery = 50;
// Columns are judged in blocks that start small (a picture without border is
// decided after a few rows) and grow, so that wide borders are read in few
// sweeps down the picture.
constexpr int kFirstColumnBlock = 64;
constexpr int kLargestColumnBlock = 1024;

enum class Side { Top, Bottom, Left, Right };

// Extremes are kept per byte lane over runs of 16 pixels: with CN channels
// interleaved, lane b of every run holds channel b % CN, so the lanes fold into
// the channels at the end and the loops over lanes vectorise.
template <int CN>
constexpr int kLanes = 16 * CN;

// True when the row of n pixels of CN channels is uniform.
template <int CN>
bool RowIsUniform(const uchar* row, int n) {
    const int bytes = n * CN;
    uchar lo[CN], hi[CN];
    for (int k = 0; k < CN; ++k) lo[k] = hi[k] = row[k];
    int i = 0;
    if (bytes >= kLanes<CN>) {
        uchar laneLo[kLanes<CN>], laneHi[kLanes<CN>];
        std::memcpy(laneLo, row, kLanes<CN>);
        std::memcpy(laneHi, row, kLanes<CN>);
        for (i = kLanes<CN>; i + kLanes<CN> <= bytes; i += kLanes<CN>) {
            const uchar* run = row + i;
            for (int b = 0; b < kLanes<CN>; ++b) {
                const uchar v = run[b];
                laneLo[b] = v < laneLo[b] ? v : laneLo[b];
                laneHi[b] = v > laneHi[b] ? v : laneHi[b];
            }
        }
        for (int b = 0; b < kLanes<CN>; ++b) {
            lo[b % CN] = std::min(lo[b % CN], laneLo[b]);
            hi[b % CN] = std::max(hi[b % CN], laneHi[b]);
        }
    }
    for (; i < bytes; ++i) {  // i is a multiple of CN here
        lo[i % CN] = std::min(lo[i % CN], row[i]);
        hi[i % CN] = std::max(hi[i % CN], row[i]);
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
// limit. Columns are taken a block at a time, reading the picture row by row:
// each row updates the running extremes of the block's columns that lie
// between the edge and the nearest column already known not to be uniform,
// which are all the count depends on.
template <int CN>
int UniformColumns(const cv::Mat& img, bool fromRight, int limit) {
    constexpr int kBytes = kLargestColumnBlock * CN;
    uchar lo[kBytes], hi[kBytes];
    int block = kFirstColumnBlock;
    for (int start = 0; start < limit;
         start += block, block = std::min(2 * block, kLargestColumnBlock)) {
        const int count = std::min(block, limit - start);
        // The block's columns in memory order; from the right, the edge is its end.
        const int firstColumn = fromRight ? img.cols - start - count : start;
        const uchar* first = img.ptr<uchar>(0) + firstColumn * CN;
        std::memcpy(lo, first, count * CN);
        std::memcpy(hi, first, count * CN);
        int open = count;  // columns nearest the edge that may still be uniform
        for (int y = 1; y < img.rows && open > 0; ++y) {
            const uchar* p = img.ptr<uchar>(y) + firstColumn * CN;
            const int from = fromRight ? (count - open) * CN : 0;
            const int to = fromRight ? count * CN : open * CN;
            uchar tooWide = 0;
            for (int b = from; b < to; ++b) {
                const uchar v = p[b];
                const uchar l = v < lo[b] ? v : lo[b];
                const uchar h = v > hi[b] ? v : hi[b];
                lo[b] = l;
                hi[b] = h;
                tooWide |= static_cast<uchar>(h - l > kMaxUniformSpread);
            }
            if (!tooWide) continue;
            for (int j = 0; j < open; ++j) {
                const int lane = (fromRight ? count - 1 - j : j) * CN;
                bool wide = false;
                for (int k = 0; k < CN; ++k)
                    wide |= hi[lane + k] - lo[lane + k] > kMaxUniformSpread;
                if (wide) {
                    open = j;
                    break;
                }
            }
        }
        if (open < count) return start + open;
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

// The output's size for a trimmed picture; empty when the picture is too small.
cv::Size OutputSize(const cv::Mat& trimmed, int shorterLen) {
    const int shorter = std::min(trimmed.cols, trimmed.rows);
    if (shorterLen * 0.5 > shorter) return cv::Size();
    const double scale = static_cast<double>(shorterLen) / shorter;
    return cv::Size(static_cast<int>(trimmed.cols * scale) / 8 * 8,
                    static_cast<int>(trimmed.rows * scale) / 8 * 8);
}

// The record of an output made from the trimmed view of the loaded photograph.
IntakeRecord RecordOf(const std::string& outputName, const std::string& photoPath,
                      const cv::Mat& loaded, const cv::Mat& trimmed, cv::Size outputSize) {
    cv::Size whole;
    cv::Point offset;
    trimmed.locateROI(whole, offset);
    return {outputName, platform::AbsolutePath(photoPath), loaded.size(),
            cv::Rect(offset, trimmed.size()), outputSize};
}

// The picture's view without its borders; shares the picture's pixels.
cv::Mat TrimmedView(const cv::Mat& img8U3C) {
    if (img8U3C.empty() || img8U3C.type() != CV_8UC3) return cv::Mat();
    cv::Mat view = img8U3C;
    for (;;) {
        const int top = ImageNormalize::TrimTopRows(view);
        const int bottom = TrimCount(view, Side::Bottom);
        if (bottom > 0) view = view.rowRange(0, view.rows - bottom);
        const int left = TrimCount(view, Side::Left);
        if (left > 0) view = view.colRange(left, view.cols);
        const int right = TrimCount(view, Side::Right);
        if (right > 0) view = view.colRange(0, view.cols - right);
        if (top + bottom + left + right == 0) return view;
    }
}

// The output names the destination's record file holds, read when first needed.
struct RecordedNames {
    explicit RecordedNames(std::string recordPath) : path(std::move(recordPath)) {}

    std::string path;
    bool read = false;
    std::set<std::string> names;

    bool Has(const std::string& name) {
        if (!read)
            for (const IntakeRecord& record : ReadIntakeRecords(path))
                names.insert(record.outputName);
        read = true;
        return names.count(name) > 0;
    }
};

// An existing output without a record (an import cut off between writing it and
// recording it, or made before records were kept) gets its record, when the
// photograph still gives an output of its size.
void RecordExistingOutput(const char* dstImgDir, const std::string& name,
                          const std::string& photoPath, int shorterLen, RecordedNames& recorded) {
    if (recorded.Has(name)) return;
    const cv::Mat loaded = platform::LoadImage(photoPath, cv::IMREAD_COLOR);
    if (loaded.empty()) return;
    const cv::Mat trimmed = TrimmedView(loaded);
    const cv::Size size = OutputSize(trimmed, shorterLen);
    const cv::Mat existing =
        platform::LoadImage(std::string(dstImgDir) + "\\" + name, cv::IMREAD_UNCHANGED);
    if (size.empty() || existing.size() != size) return;
    AppendIntakeRecord(dstImgDir, RecordOf(name, photoPath, loaded, trimmed, size));
    recorded.names.insert(name);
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
    try {
        return TrimmedView(img8U3C).clone();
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
    RecordedNames recorded(std::string(dstImgDir) + "\\" + kIntakeRecordFile);
    InputTally tally;
    int failedSaves = 0;
    for (const platform::FoundFile& entry : platform::FindFiles(srcImgNamesWildcard)) {
        std::string name = entry.fileName;
        std::replace(name.begin(), name.end(), ' ', '_');
        platform::OutputClaim output(std::string(dstImgDir) + "\\" + name);
        if (count % kProgressEvery == 0)
            std::printf("Processing file %s\r", entry.filePath.c_str());
        ++count;

        // Outputs appear complete or not at all, so an existing one is
        // finished work, or another instance's claim.
        if (output.Exists()) {
            tally.Add(InputOutcome::AlreadyDone);
            RecordExistingOutput(dstImgDir, name, entry.filePath, shorterLen, recorded);
            continue;
        }
        const cv::Mat loaded = platform::LoadImage(entry.filePath, cv::IMREAD_COLOR);
        if (loaded.empty()) {
            tally.Add(InputOutcome::Failed);
            continue;
        }
        // Resizing reads the trimmed view in place; a copy would cost as much
        // as the trimming itself and change nothing.
        const cv::Mat trimmed = TrimmedView(loaded);

        const cv::Size size = OutputSize(trimmed, shorterLen);
        if (size.empty()) {
            std::printf("Input image %s is too small: %d*%d\n", entry.filePath.c_str(),
                        trimmed.rows, trimmed.cols);
            tally.Add(InputOutcome::Failed);
            continue;
        }
        cv::Mat resized;
        if (!ResizeBicubic(trimmed, resized, size.width, size.height)) {
            tally.Add(InputOutcome::Failed);
            continue;
        }
        // An output that cannot be written (unknown extension, full disk, a
        // folder in the way) is reported by the claim and counted; one that a
        // parallel instance wrote first is its work. The instance that wrote
        // it records where it came from.
        switch (output.Create(resized)) {
            case platform::ClaimResult::Won:
                tally.Add(InputOutcome::Done);
                AppendIntakeRecord(dstImgDir,
                                   RecordOf(name, entry.filePath, loaded, trimmed, resized.size()));
                break;
            case platform::ClaimResult::Lost:
                tally.Add(InputOutcome::AlreadyDone);
                break;
            case platform::ClaimResult::Failed:
                tally.Add(InputOutcome::Failed);
                ++failedSaves;
                break;
        }
    }
    // The final line keeps its words whatever happened; what failed is said before it.
    if (failedSaves > 0) std::printf("%d of the results could not be saved\n", failedSaves);
    tally.PrintSummary("Intaker", "imported");
    std::printf("All %d results have been saved to %-40s\n", count, dstImgDir);
}
