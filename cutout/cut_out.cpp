// The guided filter decides the alpha only where the scaled mask is neither 0
// nor 255: within about one pixel of the mask's edge, scaled, which is where the
// photograph's own edge lies; elsewhere the alpha is the scaled mask. So the box
// is cut into tiles, a tile without such a pixel is copied, and each run of
// other tiles along a tile row is filtered in one piece, widened by the filter's
// reach (within the box), since an output pixel depends on the input that far
// away; so a piece gives what filtering the whole box would.
#include "cutout/cut_out.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "cutout/guided_filter.h"
#include "support/binary_mask.h"

namespace {

constexpr double kRadiusPerScale = 2.0;
constexpr int kSmallestRadius = 2;
constexpr float kEps = 1e-3f;
constexpr int kSmallestTile = 32;
// From this radius on (masks scaled up 4 times or more) the fits are made on the
// photograph halved: the windows are wide, the fits change slowly, and the
// filter costs half as much. Tiles and pieces begin at even rows and columns
// (the tile and the reach are even).
constexpr int kSubsampledRadius = 8;

// True when some pixel of the 8-bit image is neither 0 nor 255.
bool HasEdge(const cv::Mat& scaled) {
    for (int y = 0; y < scaled.rows; ++y) {
        const uchar* row = scaled.ptr<uchar>(y);
        uchar any = 0;
        for (int x = 0; x < scaled.cols; ++x) any |= static_cast<uchar>(row[x] - 1u < 254u);
        if (any) return true;
    }
    return false;
}

// Filters the piece of the box into alpha, reading the guide and the input
// within the filter's reach around it.
void FilterPiece(GuidedFilter& filter, const cv::Mat& guide, const cv::Mat& input,
                 const cv::Rect& piece, cv::Mat& alphaBox) {
    const int reach = filter.Reach();
    const cv::Rect box(cv::Point(0, 0), input.size());
    const cv::Rect widened = cv::Rect(piece.x - reach, piece.y - reach, piece.width + 2 * reach,
                                      piece.height + 2 * reach) &
                             box;
    const cv::Mat q = filter.Apply(guide(widened), input(widened));
    const cv::Rect inner(piece.x - widened.x, piece.y - widened.y, piece.width, piece.height);
    cv::Mat out = alphaBox(piece);
    q(inner).convertTo(out, CV_8U, 255.0);
    // Where the scaled mask is clear or opaque it stays so: the filter fits the
    // photograph's texture there too, and would leave a faint haze on both sides.
    const cv::Mat scaled = input(piece);
    scaled.copyTo(out, (scaled == 0) | (scaled == 255));
}

}  // namespace

GuidedFilter CutoutFilter(double scale) {
    const int radius =
        std::max(kSmallestRadius, static_cast<int>(std::lround(kRadiusPerScale * scale)));
    return GuidedFilter(radius, kEps, radius >= kSubsampledRadius ? 2 : 1);
}

cv::Mat CutoutAlpha(const cv::Mat& photo8U3C, const cv::Mat& mask8U1C, const cv::Rect& keptBox,
                    EdgeMode mode) {
    CV_Assert(photo8U3C.type() == CV_8UC3 && mask8U1C.type() == CV_8UC1 && !mask8U1C.empty() &&
              (keptBox & cv::Rect(cv::Point(0, 0), photo8U3C.size())) == keptBox &&
              !keptBox.empty());
    cv::Mat alpha = cv::Mat::zeros(photo8U3C.size(), CV_8U);
    const cv::Mat binary = BinariseMask(mask8U1C);
    cv::Mat scaled;
    cv::resize(binary, scaled, keptBox.size(), 0, 0, cv::INTER_CUBIC);
    cv::Mat alphaBox = alpha(keptBox);
    if (mode == EdgeMode::Bicubic) {
        scaled.copyTo(alphaBox);
        return alpha;
    }

    const double scale = std::max(static_cast<double>(keptBox.width) / mask8U1C.cols,
                                  static_cast<double>(keptBox.height) / mask8U1C.rows);
    GuidedFilter filter = CutoutFilter(scale);
    const int reach = filter.Reach();
    // Tiles of twice the reach balance the pixels filtered twice (the widening)
    // against those filtered for nothing (the rest of a tile the edge crosses).
    const int tile = std::max(kSmallestTile, 2 * reach);
    const cv::Mat guide = photo8U3C(keptBox);
    const cv::Rect box(cv::Point(0, 0), keptBox.size());
    const int columns = (box.width + tile - 1) / tile;
    std::vector<char> flat(columns);
    for (int top = 0; top < box.height; top += tile) {
        const int height = std::min(tile, box.height - top);
        for (int i = 0; i < columns; ++i) {
            const cv::Rect cell(i * tile, top, std::min(tile, box.width - i * tile), height);
            flat[i] = !HasEdge(scaled(cell));
            if (flat[i]) scaled(cell).copyTo(alphaBox(cell));
        }
        for (int i = 0; i < columns;) {
            if (flat[i]) {
                ++i;
                continue;
            }
            int end = i;
            while (end < columns && !flat[end]) ++end;
            const int left = i * tile, right = std::min(box.width, end * tile);
            FilterPiece(filter, guide, scaled, cv::Rect(left, top, right - left, height), alphaBox);
            i = end;
        }
    }
    return alpha;
}

cv::Mat WithAlpha(const cv::Mat& photo8U3C, const cv::Mat& alpha8U1C) {
    CV_Assert(photo8U3C.type() == CV_8UC3 && alpha8U1C.type() == CV_8UC1 &&
              photo8U3C.size() == alpha8U1C.size());
    cv::Mat bgra(photo8U3C.size(), CV_8UC4);
    const cv::Mat sources[] = {photo8U3C, alpha8U1C};
    const int fromTo[] = {0, 0, 1, 1, 2, 2, 3, 3};
    cv::mixChannels(sources, 2, &bgra, 1, fromTo, 4);
    return bgra;
}
