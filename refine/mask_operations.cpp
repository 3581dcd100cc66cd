#include "refine/mask_operations.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "refine/image_regions.h"
#include "support/binary_mask.h"

namespace {

// n passes of "box blur, then every pixel at or above a small threshold becomes
// 255" on a 0/255 mask turn on exactly the pixels within n * radius rows and
// columns of a set pixel: the smallest non-zero blur (one 255 in the box) stays
// above the threshold, and the blur's mirrored border only repeats pixels that
// are inside the box anyway. Square dilations compose, so one dilation by the
// combined square gives the same mask in a single sweep.
void GrowSquare(const cv::Mat& src, cv::Mat& dst, int passes, int radius) {
    const int side = 2 * passes * radius + 1;
    cv::dilate(src, dst, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side)));
}

}  // namespace

int KeepLargestRegion(const cv::Mat& src, cv::Mat& dst) {
    cv::Mat labels(src.size(), CV_32SC1);
    std::vector<RegionRecord> regions;
    ImageRegions::GetImageRegions(src, labels, regions);
    if (regions.empty()) return 0;
    const int32_t largest = regions.front().label;
    for (int y = 0; y < src.rows; ++y) {
        const int32_t* labelRow = labels.ptr<int32_t>(y);
        uchar* dstRow = dst.ptr<uchar>(y);
        for (int x = 0; x < src.cols; ++x) dstRow[x] = labelRow[x] == largest ? 255 : 0;
    }
    return regions.front().pixelCount;
}

bool PrepareMask(cv::Mat& mask, int& left, int& top, int& right, int& bottom) {
    if (KeepLargestRegion(mask, mask) < 200) return false;
    // Ten passes of a 5 x 5 square.
    static_assert(kPreparedGrowth == 10 * 2, "the growth is ten passes of radius 2");
    GrowSquare(mask, mask, kPreparedGrowth / 2, 2);

    const cv::Rect box = cv::boundingRect(mask);
    int l = box.x, t = box.y, r = box.x + box.width - 1, b = box.y + box.height - 1;
    const int dx = static_cast<int>((r - l) * 0.3);
    const int dy = static_cast<int>((b - t) * 0.3);
    l -= dx;
    r += dx;
    t -= dy;
    b += dy;
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, mask.cols - 1);
    b = std::min(b, mask.rows - 1);
    l = std::min(l, r);
    t = std::min(t, b);
    left = l;
    top = t;
    right = r;
    bottom = b;
    return true;
}

void DrawRegionOutline(cv::Mat& mask, cv::Mat& colourImage, const cv::Scalar& colour) {
    BinariseMask(mask, mask);
    cv::Mat band;
    GrowSquare(mask, band, 5, 1);
    band.setTo(0, mask);
    colourImage.setTo(colour, band);
}
