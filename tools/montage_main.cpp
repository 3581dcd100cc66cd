// Montage outImg wkDir: one row per normalised image of the working directory,
// showing the image, its saliency map, its region mask and its outlined,
// refined result, each where it exists; the before/after picture of the README.
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/image_file.h"
#include "support/stage_walk.h"
#include "support/work_folders.h"

namespace {

// Shared by each tile and row, so a row's shape varies only in its width.
constexpr int kTileHeight = 128;
constexpr int kGap = 4;

// Returns a BGR tile of exactly width by kTileHeight. A missing or unreadable picture becomes a
// dark grey block of that size, so a stage that has not run leaves its column in place instead of
// shifting the others.
cv::Mat Tile(const std::string& path, int flags, int width) {
    cv::Mat image;
    if (platform::PathExists(path)) image = platform::LoadImage(path, flags);
    if (image.empty()) return cv::Mat(kTileHeight, width, CV_8UC3, cv::Scalar(64, 64, 64));
    // Saliency maps and masks arrive with one channel, but the row they are copied into has three,
    // and the types must match.
    if (image.channels() == 1) cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
    cv::resize(image, image, cv::Size(width, kTileHeight), 0, 0, cv::INTER_AREA);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc != 3) {
        std::printf("Usage: Montage outImg wkDir\n");
        return 1;
    }
    return stages::GuardedMain("Montage", [&] {
        const std::string wkDir = argv[2];
        std::vector<cv::Mat> rows;
        for (const auto& found :
             platform::FindFiles(work_folders::In(wkDir, work_folders::kImages, "*.jpg"))) {
            // Loaded here just for its proportions; Tile reads the file again for the pixels.
            const cv::Mat image = platform::LoadImage(found.filePath, cv::IMREAD_COLOR);
            // Also keeps the division by image.rows below from meeting zero.
            if (image.empty()) continue;
            // Integer division rounds down: 640 by 480 gives 640 * 128 / 480 = 170. All four tiles
            // are stretched to this width, whatever their own proportions.
            const int width = image.cols * kTileHeight / image.rows;
            const std::string base = stages::BaseName(found.fileName);
            const cv::Mat tiles[] = {
                Tile(found.filePath, cv::IMREAD_COLOR, width),
                Tile(work_folders::In(wkDir, work_folders::kSaliency, base + ".png"),
                     cv::IMREAD_GRAYSCALE, width),
                Tile(work_folders::In(wkDir, work_folders::kRegions,
                                      base + work_folders::kMaskSuffix),
                     cv::IMREAD_GRAYSCALE, width),
                Tile(work_folders::In(wkDir, work_folders::kRefined, base + ".jpg"),
                     cv::IMREAD_COLOR, width)};
            // At width 170 the row is 4 * 170 + 3 * 4 = 692 wide; tiles start at 0, 174, 348 and
            // 522, and the last ends exactly at 692.
            cv::Mat row(kTileHeight, 4 * width + 3 * kGap, CV_8UC3, cv::Scalar(255, 255, 255));
            for (int i = 0; i < 4; ++i)
                tiles[i].copyTo(row(cv::Rect(i * (width + kGap), 0, width, kTileHeight)));
            rows.push_back(row);
        }
        // Must come before the canvas is made: with no rows its height would be 0 - kGap, a
        // negative size.
        if (rows.empty()) {
            stages::ReportProblem("No normalised images in %s\n", wkDir.c_str());
            return 1;
        }
        // The widest row sets the canvas width; narrower rows sit at the left with white beside
        // them.
        int width = 0, height = 0;
        for (const cv::Mat& row : rows) {
            width = std::max(width, row.cols);
            height += row.rows + kGap;
        }
        // The sum counted a gap after every row, so the last is taken off: three rows give 3 * 132
        // - 4 = 392.
        cv::Mat montage(height - kGap, width, CV_8UC3, cv::Scalar(255, 255, 255));
        int y = 0;
        for (const cv::Mat& row : rows) {
            row.copyTo(montage(cv::Rect(0, y, row.cols, row.rows)));
            y += row.rows + kGap;
        }
        // A picture for a README: JPEG of a modest quality keeps it small.
        std::vector<unsigned char> bytes;
        const std::string out = argv[1];
        // The length test runs first because size() - 4 would wrap round on a shorter name. The
        // match is case-sensitive, so ".JPG" takes the SaveImage path.
        const bool jpeg = out.size() > 4 && out.substr(out.size() - 4) == ".jpg";
        // If encoding fails, && skips the write.
        const bool saved =
            jpeg ? cv::imencode(".jpg", montage, bytes, {cv::IMWRITE_JPEG_QUALITY, 80}) &&
                       platform::WriteFileAtomically(out, bytes, false)
                 : platform::SaveImage(out, montage);
        if (!saved) {
            stages::ReportProblem("Can't save file: %s\n", argv[1]);
            return 1;
        }
        return 0;
    });
}
