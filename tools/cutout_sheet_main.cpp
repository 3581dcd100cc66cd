// CutoutSheet outImg wkDir base: a photograph of the working directory next to
// its cut-out laid over a checkerboard, which shows where the cut-out is clear;
// the cut-out picture of the README.
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "cutout/cut_out_file.h"
#include "platform/image_file.h"
#include "support/stage_walk.h"
#include "support/work_folders.h"

namespace {

// Both pictures are scaled to this height in pixels, so they line up side by side.
constexpr int kHeight = 300;
constexpr int kGap = 6;
constexpr int kSquare = 12;

cv::Mat Scaled(const cv::Mat& image) {
    cv::Mat scaled;
    // Multiplying before dividing keeps the aspect in integer arithmetic: 640 x 480 becomes 640 *
    // 300 / 480 = 400 wide.
    cv::resize(image, scaled, cv::Size(image.cols * kHeight / image.rows, kHeight), 0, 0,
               cv::INTER_AREA);
    return scaled;
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc != 4) {
        std::printf("Usage: CutoutSheet outImg wkDir base\n");
        return 1;
    }
    return stages::GuardedMain("CutoutSheet", [&] {
        const std::string wkDir = argv[2], base = argv[3];
        IntakeRecordBook records(work_folders::In(wkDir, work_folders::kImages, kIntakeRecordFile));
        const IntakeRecord* record = records.Find(base + ".jpg");
        const cv::Mat cutout = platform::LoadImage(CutoutPath(wkDir, base), cv::IMREAD_UNCHANGED);
        // An empty image has type CV_8UC1, so this one test refuses a cut-out that didn't load as
        // well as one without an 8-bit alpha channel.
        if (record == nullptr || cutout.type() != CV_8UC4) {
            stages::ReportProblem("No cut-out of %s in %s\n", base.c_str(), wkDir.c_str());
            return 1;
        }
        const cv::Mat photo = Scaled(platform::LoadImage(record->photoPath, cv::IMREAD_COLOR));
        const cv::Mat scaled = Scaled(cutout);
        cv::Mat over(scaled.size(), CV_8UC3);
        for (int y = 0; y < over.rows; ++y) {
            for (int x = 0; x < over.cols; ++x) {
                const cv::Vec4b p = scaled.at<cv::Vec4b>(y, x);
                const double a = p[3] / 255.0;
                // Squares alternate by the parity of column plus row: x = 0, y = 0 is white (255),
                // x = 12, y = 0 is grey (200).
                const double board = ((x / kSquare + y / kSquare) % 2) ? 200 : 255;
                // Ordinary "over" blending with colour not premultiplied: colour 100 at alpha 128
                // over grey 200 gives about 50.2 + 99.6, rounded to 150.
                for (int c = 0; c < 3; ++c)
                    over.at<cv::Vec3b>(y, x)[c] =
                        cv::saturate_cast<uchar>(a * p[c] + (1 - a) * board);
            }
        }
        // The white fill shows only in the gap, since the two copies cover the rest; widths of 400
        // and 400 make a sheet 806 wide.
        cv::Mat sheet(kHeight, photo.cols + kGap + over.cols, CV_8UC3, cv::Scalar(255, 255, 255));
        photo.copyTo(sheet(cv::Rect(0, 0, photo.cols, kHeight)));
        over.copyTo(sheet(cv::Rect(photo.cols + kGap, 0, over.cols, kHeight)));
        return platform::SaveImage(argv[1], sheet) ? 0 : 1;
    });
}
