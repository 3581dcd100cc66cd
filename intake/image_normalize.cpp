// Border trimming works on views of the loaded picture: every side is judged
// directly on the current view (rows through row pointers, columns a block at
// a time so that memory is read row by row), with the same result as turning
// the picture with flips and transpositions so that every side becomes the
// top. TrimBorders copies the final view once; the import resizes from it.
#include "intake/image_normalize.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/fatal.h"
#include "platform/file_names.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/output_claim.h"
#include "platform/paths.h"
#include "support/input_claim.h"
#include "support/input_tally.h"
#include "support/intake_record.h"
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

// The extensions of the files taken from a folder named as the source: the
// pictures the image library reads.
bool HasPictureExtension(const std::string& name) {
    static const char* const kExtensions[] = {
        ".jpg", ".jpeg", ".jpe", ".png", ".bmp", ".dib", ".tif", ".tiff", ".webp", ".pbm",
        ".pgm", ".ppm",  ".pnm", ".pxm", ".sr",  ".ras", ".jp2", ".hdr",  ".pic",  ".exr"};
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string extension = name.substr(dot);
    for (const char* known : kExtensions)
        if (platform::SameNameIgnoringCase(extension, known)) return true;
    return false;
}

// The output's base name: the file name less its extension, blanks made underscores.
std::string OutputBase(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    std::string base = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
    std::replace(base.begin(), base.end(), ' ', '_');
    return base;
}

// An output name already given to a photograph: by an earlier run's record, or
// to an earlier entry of this run's search.
struct TakenName {
    std::string base;
    std::string photoPath;  // absolute
};

// The names taken so far, by their base names without regard to case. The
// later stages name their files after an output's base name without regard to
// case, and the refinement writes W\RefinedReg\<base>M.jpg beside <base>.jpg:
// two base names that differ only in case, or where one is the other with an
// M at its end, would share files.
class TakenNames {
  public:
    void Take(const std::string& base, const std::string& photoPath) {
        m_taken.emplace(platform::CaseFolded(base), TakenName{base, photoPath});
    }

    // The name taken by another photograph that the base name collides with, or null.
    const TakenName* Colliding(const std::string& base, const std::string& photoPath) const {
        const std::u32string key = platform::CaseFolded(base);
        std::vector<std::u32string> keys = {key, key + U'M'};
        if (!key.empty() && key.back() == U'M') keys.push_back(key.substr(0, key.size() - 1));
        for (const std::u32string& k : keys) {
            const auto found = m_taken.equal_range(k);
            for (auto it = found.first; it != found.second; ++it)
                if (!platform::SameFile(it->second.photoPath, photoPath)) return &it->second;
        }
        return nullptr;
    }

  private:
    std::multimap<std::u32string, TakenName> m_taken;
};

// The destination's records, read again when a name is not among them (an
// importer running beside this one may have added it since).
class RecordBook {
  public:
    explicit RecordBook(std::string recordPath) : m_path(std::move(recordPath)) {}

    const std::vector<IntakeRecord>& All() {
        if (!m_read) Reread();
        return m_records;
    }
    const IntakeRecord* Find(const std::string& name) {
        const IntakeRecord* record = FindIntakeRecord(All(), name);
        if (record != nullptr) return record;
        Reread();
        return FindIntakeRecord(m_records, name);
    }

  private:
    void Reread() {
        m_records = ReadIntakeRecords(m_path);
        m_read = true;
    }

    std::string m_path;
    bool m_read = false;
    std::vector<IntakeRecord> m_records;
};

void Problem(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Problem(const char* format, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

// The photograph loaded for the import, or empty with its problem reported.
cv::Mat LoadReported(const std::string& path, unsigned long long mostPixels) {
    platform::Photo photo = platform::LoadPhoto(path, mostPixels);
    switch (photo.result) {
        case platform::Photo::Result::Loaded:
            return std::move(photo.picture);
        case platform::Photo::Result::Unreadable:
            Problem("Can't load input file: %s\n", path.c_str());
            break;
        case platform::Photo::Result::Damaged:
            Problem("Damaged input file: %s (%s)\n", path.c_str(), photo.problem.c_str());
            break;
        case platform::Photo::Result::TooLarge:
            Problem("Input file %s declares %d*%d pixels, more than the limit of %g megapixels\n",
                    path.c_str(), photo.declared.width, photo.declared.height,
                    static_cast<double>(mostPixels) / 1e6);
            break;
    }
    return cv::Mat();
}

// An output that exists and has no record (an import cut off between writing
// it and recording it, or made before records were kept) gets its record, when
// the photograph still gives an output of its size. Called by the holder of the
// output's claim.
void RecordExistingOutput(const std::string& outputPath, const std::string& dstImgDir,
                          const std::string& name, const std::string& photoPath, int shorterLen,
                          unsigned long long mostPixels, RecordBook& records) {
    if (records.Find(name) != nullptr) return;
    const cv::Mat loaded = platform::LoadPhoto(photoPath, mostPixels).picture;
    if (loaded.empty()) return;
    const cv::Mat trimmed = TrimmedView(loaded);
    const cv::Size size = OutputSize(trimmed, shorterLen);
    const cv::Mat existing = platform::LoadImage(outputPath, cv::IMREAD_UNCHANGED);
    if (size.empty() || existing.size() != size) return;
    AppendIntakeRecord(dstImgDir, RecordOf(name, photoPath, loaded, trimmed, size));
}

// What the run is to search: a folder named alone means the pictures in it.
struct Search {
    std::string pattern;
    bool folder = false;
};

Search SearchOf(const std::string& source) {
    if (!source.empty() && platform::IsDirectory(source)) {
        const char last = source.back();
        return {source + (last == '\\' || last == '/' ? "*" : "\\*"), true};
    }
    return {source, false};
}

// The folder text of a pattern (up to its last separator), empty for none.
std::string FolderOf(const std::string& pattern) {
    const size_t cut = pattern.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
}

struct Run {
    Run(std::string dst, int length, unsigned long long most)
        : dstImgDir(std::move(dst)),
          shorterLen(length),
          mostPixels(most),
          records(dstImgDir + "\\" + kIntakeRecordFile) {}

    std::string dstImgDir;
    int shorterLen;
    unsigned long long mostPixels;
    RecordBook records;
    InputTally tally;
    int failedSaves = 0;
};

// The import of one found entry whose output name is free; its outcome.
InputOutcome Import(Run& run, const platform::FoundFile& entry, const std::string& name,
                    const std::string& photoPath) {
    const std::string outputPath = run.dstImgDir + "\\" + name;
    platform::OutputClaim output(outputPath);
    InputClaim claim(InputClaim::MarkerOf(outputPath));
    // Outputs appear complete or not at all, so an existing one is finished
    // work, or another instance's.
    if (output.Exists()) {
        if (claim.Marked() ? claim.TakeOver() : claim.Begin())
            RecordExistingOutput(outputPath, run.dstImgDir, name, photoPath, run.shorterLen,
                                 run.mostPixels, run.records);
        return InputOutcome::AlreadyDone;
    }
    if (!claim.Begin()) return InputOutcome::AlreadyDone;   // another instance is at it
    if (output.Exists()) return InputOutcome::AlreadyDone;  // finished since the test above

    const cv::Mat loaded = LoadReported(entry.filePath, run.mostPixels);
    if (loaded.empty()) return InputOutcome::Failed;
    cv::Mat trimmed;
    const cv::Mat resized = ImageNormalize::NormalizeImage(loaded, run.shorterLen, &trimmed);
    if (resized.empty()) {
        if (OutputSize(trimmed, run.shorterLen).empty()) {
            std::printf("Input image %s is too small: %d*%d\n", entry.filePath.c_str(),
                        trimmed.rows, trimmed.cols);
            std::fflush(stdout);
        } else {
            Problem("Can't resize input file: %s\n", entry.filePath.c_str());
        }
        return InputOutcome::Failed;
    }
    // An output that cannot be written (a full disk, a folder in the way) is
    // reported by the claim and counted; one written first without a marker
    // is the other writer's work. The writer records where it came from
    // before it gives the marker up.
    switch (output.Create(resized)) {
        case platform::ClaimResult::Won:
            AppendIntakeRecord(run.dstImgDir,
                               RecordOf(name, entry.filePath, loaded, trimmed, resized.size()));
            return InputOutcome::Done;
        case platform::ClaimResult::Lost:
            return InputOutcome::AlreadyDone;
        case platform::ClaimResult::Failed:
            ++run.failedSaves;
            return InputOutcome::Failed;
    }
    return InputOutcome::Failed;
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

cv::Mat ImageNormalize::NormalizeImage(const cv::Mat& img8U3C, int shorterLen,
                                       cv::Mat* trimmedView) {
    // Resizing reads the trimmed view in place; a copy would cost as much as
    // the trimming itself and change nothing.
    const cv::Mat trimmed = TrimmedView(img8U3C);
    if (trimmedView != nullptr) *trimmedView = trimmed;
    if (trimmed.empty()) return cv::Mat();
    const cv::Size size = OutputSize(trimmed, shorterLen);
    cv::Mat resized;
    if (size.empty() || !ResizeBicubic(trimmed, resized, size.width, size.height)) return cv::Mat();
    return resized;
}

cv::Mat ImageNormalize::TrimBorders(const cv::Mat& img8U3C) {
    try {
        return TrimmedView(img8U3C).clone();
    } catch (...) {
        return cv::Mat();
    }
}

int ImageNormalize::NormalizeImages(const char* srcImgNamesWildcard, const char* dstImgDir,
                                    int shorterLen, unsigned long long mostPixels) {
    if (srcImgNamesWildcard == nullptr || dstImgDir == nullptr || shorterLen <= 10) {
        platform::FatalError(
            platform::kStsInternal, "ImageNormalize::NormalizeImages",
            "Assertion: srcImgNamesWildcard != NULL && dstImgDir != NULL && shorterLen > 10 failed",
            ".\\ImageNormalize", 127);
    }
    std::printf("Normalize images %s to match shorter size %d and save them to %s\n",
                srcImgNamesWildcard, shorterLen, dstImgDir);
    std::fflush(stdout);
    CreatePath(dstImgDir);

    const Search search = SearchOf(srcImgNamesWildcard);
    std::vector<std::string> refused;
    const std::vector<platform::FoundFile> entries = platform::FindFiles(search.pattern, &refused);
    Run run(dstImgDir, shorterLen, mostPixels);
    // The names that earlier runs gave to other photographs, then those of this
    // run's entries, in the search's order: of two entries that would collide,
    // the earlier is imported. Every instance of a parallel run decides alike.
    TakenNames taken;
    for (const IntakeRecord& record : run.records.All())
        taken.Take(OutputBase(record.outputName), record.photoPath);

    int count = 0;
    int pictures = 0;
    for (const platform::FoundFile& entry : entries) {
        if (count % kProgressEvery == 0) {
            std::printf("Processing file %s\r", entry.filePath.c_str());
            std::fflush(stdout);
        }
        ++count;
        // A folder among the matches is no photograph, and a folder named as
        // the source holds other files beside its pictures.
        if (platform::IsDirectory(entry.filePath)) continue;
        if (search.folder && !HasPictureExtension(entry.fileName)) continue;
        ++pictures;

        const std::string base = OutputBase(entry.fileName);
        const std::string name = base + ".jpg";
        const std::string photoPath = platform::AbsolutePath(entry.filePath);
        if (const TakenName* other = taken.Colliding(base, photoPath)) {
            if (platform::SameNameIgnoringCase(other->base, base))
                Problem("Name clash: %s would be imported as %s\\%s, made from %s\n",
                        entry.filePath.c_str(), dstImgDir, name.c_str(), other->photoPath.c_str());
            else
                Problem(
                    "Name clash: %s (as %s) and %s (as %s.jpg) would share the later "
                    "stages' files\n",
                    entry.filePath.c_str(), name.c_str(), other->photoPath.c_str(),
                    other->base.c_str());
            run.tally.Add(InputOutcome::Failed, entry.filePath);
            continue;
        }
        taken.Take(base, photoPath);
        // Whatever one photograph throws (memory, the image library) costs it alone.
        InputOutcome outcome = InputOutcome::Failed;
        try {
            outcome = Import(run, entry, name, photoPath);
        } catch (...) {
            Problem("Failed on %s\n", entry.filePath.c_str());
        }
        run.tally.Add(outcome, entry.filePath);
    }
    for (const std::string& path : refused) {
        Problem("%s", platform::RefusedNameLine(path).c_str());
        run.tally.Add(InputOutcome::Failed, path);
        ++count;
        ++pictures;
    }
    const bool nothing = pictures == 0;
    if (nothing) {
        const std::string folder = FolderOf(search.pattern);
        if (!folder.empty() && !platform::IsDirectory(folder))
            Problem("No photo folder %s: the source %s names a folder that does not exist\n",
                    folder.c_str(), srcImgNamesWildcard);
        else
            Problem(
                "No picture matches %s: give a folder of photographs, or a pattern such as "
                "D:\\Photos\\*.jpg\n",
                srcImgNamesWildcard);
    }
    // The final line keeps its words whatever happened; what failed is said before it.
    if (run.failedSaves > 0) std::printf("%d of the results could not be saved\n", run.failedSaves);
    run.tally.PrintSummary("Intaker", "imported");
    std::printf("All %d results have been saved to %-40s\n", count, dstImgDir);
    std::fflush(stdout);
    if (nothing) return 3;
    return run.tally.Count(InputOutcome::Failed) > 0 ? 2 : 0;
}
