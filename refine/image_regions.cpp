/*
 * Labels regions by flood fill. A raster scan looks for a non-zero pixel that has no label yet,
 * gives it the next number and spreads that number breadth-first to touching pixels of equal
 * value. The label image doubles as the record of visited pixels, so a later scan position inside
 * a finished region is passed over.
 */
#include "refine/image_regions.h"

#include <algorithm>
#include <cstring>

#include "platform/fatal.h"

namespace {

constexpr const char* kFunction = "ImageRegions::GetImageRegions";
constexpr const char* kSource = "..\\Saliencer\\ImageRegions";

struct QueuedPixel {
    int32_t x;
    int32_t y;
};

}  // namespace

void ImageRegions::GetImageRegions(const cv::Mat& img8U1C, cv::Mat& imgLabel32S1U,
                                   std::vector<RegionRecord>& regions) {
    if (img8U1C.empty() || imgLabel32S1U.empty())
        platform::FatalError(platform::kStsInternal, kFunction,
                             "Assertion: img8U1C != NULL && imgLabel32S1U != NULL failed", kSource,
                             101);
    const int w = img8U1C.cols;
    const int h = img8U1C.rows;
    if (w != imgLabel32S1U.cols || h != imgLabel32S1U.rows)
        platform::FatalError(
            platform::kStsInternal, kFunction,
            "Assertion: w == imgLabel32S1U->width && h == imgLabel32S1U->height failed", kSource,
            102);
    // The rows must have no padding, because the labels are filled in one sweep and indexed as y *
    // w + x from a single pointer. The input may be padded, as it is read row by row.
    if (imgLabel32S1U.type() != CV_32SC1 || imgLabel32S1U.step[0] != static_cast<size_t>(w) * 4 ||
        img8U1C.depth() != CV_8U)
        platform::FatalError(
            platform::kStsInternal, kFunction,
            "Assertion: imgLabel32S1U->widthStep == w * 4 && img8U1C->depth == IPL_DEPTH_8U failed",
            kSource, 103);

    regions.clear();
    int32_t* labels = imgLabel32S1U.ptr<int32_t>(0);
    // Four 0xFF bytes make an int32_t of -1, which means both "not visited" and "background".
    std::memset(labels, 0xFF, static_cast<size_t>(w) * h * sizeof(int32_t));

    // One queue serves every flood; it is emptied (head back to 0) per region.
    std::vector<QueuedPixel> queue;
    int32_t nextLabel = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* row = img8U1C.ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            if (labels[y * w + x] != -1 || row[x] == 0) continue;
            const int32_t label = nextLabel++;
            const uchar value = row[x];
            int32_t count = 0;
            labels[y * w + x] = label;
            queue.clear();
            queue.push_back({x, y});
            for (size_t head = 0; head < queue.size(); ++head) {
                // A copy, not a reference: push_back below may reallocate the queue.
                const QueuedPixel p = queue[head];
                ++count;
                const QueuedPixel neighbours[4] = {
                    {p.x, p.y - 1}, {p.x, p.y + 1}, {p.x - 1, p.y}, {p.x + 1, p.y}};
                for (const QueuedPixel& n : neighbours) {
                    if (n.x < 0 || n.x >= w || n.y < 0 || n.y >= h) continue;
                    int32_t& nLabel = labels[n.y * w + n.x];
                    if (nLabel != -1 || img8U1C.ptr<uchar>(n.y)[n.x] != value) continue;
                    // Labelled when queued, not when taken out, so no pixel is queued twice and
                    // the count is exact. In a 2 x 2 block both middle pixels reach the last
                    // corner, but only the first queues it.
                    nLabel = label;
                    queue.push_back(n);
                }
            }
            regions.push_back({label, count});
        }
    }
    // Stable, so equal sizes keep scan order: counts 5, 9, 9 for labels 0, 1, 2 give the order 1,
    // 2, 0.
    std::stable_sort(
        regions.begin(), regions.end(),
        [](const RegionRecord& a, const RegionRecord& b) { return a.pixelCount > b.pixelCount; });
}
