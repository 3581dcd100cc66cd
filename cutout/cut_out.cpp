// The guided filter decides the alpha only where the scaled mask is neither 0
// nor 255: within about one pixel of the mask's edge, scaled, which is where the
// photograph's own edge lies; elsewhere the alpha is the scaled mask. So the box
// is cut into tiles, a tile without such a pixel is copied, and each run of
// other tiles along a tile row is filtered in pieces of a few tiles, each
// widened by the filter's reach (within the box), since an output pixel depends
// on the input that far away; so a piece gives what filtering the whole box
// would. A tile row is a band of the alpha: done, it is handed on, and only the
// bands' buffers and the pieces' are ever held.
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
constexpr int kWidestPiece = 1024;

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

// Filters the piece of the box into out (the piece's place in the alpha),
// reading the guide and the input within the filter's reach around it.
void FilterPiece(GuidedFilter& filter, const cv::Mat& guide, const cv::Mat& input,
                 const cv::Rect& piece, cv::Mat out) {
    const int reach = filter.Reach();
    const cv::Rect box(cv::Point(0, 0), input.size());
    const cv::Rect widened = cv::Rect(piece.x - reach, piece.y - reach, piece.width + 2 * reach,
                                      piece.height + 2 * reach) &
                             box;
    const cv::Mat q = filter.Apply(guide(widened), input(widened));
    const cv::Rect inner(piece.x - widened.x, piece.y - widened.y, piece.width, piece.height);
    q(inner).convertTo(out, CV_8U, 255.0);
    // Where the scaled mask is clear or opaque it stays so: the filter fits the
    // photograph's texture there too, and would leave a faint haze on both sides.
    const cv::Mat scaled = input(piece);
    scaled.copyTo(out, (scaled == 0) | (scaled == 255));
}

// Hands on bands of rows of 0, the photograph's width, from row first to end.
void TakeClearRows(int first, int end, int width, int band, const AlphaRowsTaker& take) {
    const cv::Mat clear = cv::Mat::zeros(std::min(band, std::max(0, end - first)), width, CV_8U);
    for (int top = first; top < end; top += band)
        take(top, clear.rowRange(0, std::min(band, end - top)));
}

}  // namespace

GuidedFilter CutoutFilter(double scale) {
    const int radius =
        std::max(kSmallestRadius, static_cast<int>(std::lround(kRadiusPerScale * scale)));
    return GuidedFilter(radius, kEps, radius >= kSubsampledRadius ? 2 : 1);
}

void CutoutAlphaBands(const cv::Mat& photo8U3C, const cv::Mat& mask8U1C, const cv::Rect& keptBox,
                      EdgeMode mode, const AlphaRowsTaker& take, AlphaInput input,
                      const ScratchGiver& scratch) {
    CV_Assert(photo8U3C.type() == CV_8UC3 && mask8U1C.type() == CV_8UC1 && !mask8U1C.empty() &&
              (keptBox & cv::Rect(cv::Point(0, 0), photo8U3C.size())) == keptBox &&
              !keptBox.empty());
    const int width = photo8U3C.cols;
    const double scale = std::max(static_cast<double>(keptBox.width) / mask8U1C.cols,
                                  static_cast<double>(keptBox.height) / mask8U1C.rows);
    GuidedFilter filter = CutoutFilter(scale);
    const int reach = filter.Reach();
    // Tiles of twice the reach balance the pixels filtered twice (the widening)
    // against those filtered for nothing (the rest of a tile the edge crosses).
    const int tile = std::max(kSmallestTile, 2 * reach);
    // A run of tiles is cut into pieces of this many at most: the filter's
    // buffers, some forty float planes of a piece widened, stay small.
    const int piecesTiles = std::max(1, kWidestPiece / tile);
    const size_t area = static_cast<size_t>(keptBox.width) * keptBox.height;
    static cv::Mat room;
    unsigned char* scaledRoom = nullptr;
    if (scratch) {
        const cv::Size widest(std::min(keptBox.width, piecesTiles * tile + 2 * reach),
                              std::min(keptBox.height, tile + 2 * reach));
        const bool filtered = mode == EdgeMode::Guided;
        const size_t filterRoom = filtered ? filter.RoomFor(widest) : 0;
        scaledRoom = scratch(filterRoom + area);
        if (filtered) filter.Reserve(widest, scaledRoom + area);
    } else {
        // The scaled mask's room is kept for the next cut-out, as the encoder's
        // buffer is: a batch's photographs are as a rule of one size, and fresh
        // memory has its every page cleared by the system as it is first written.
        if (room.total() < area) {
            room.release();
            room.create(1, static_cast<int>(area), CV_8U);
        }
        scaledRoom = room.data;
    }
    cv::Mat scaled(keptBox.size(), CV_8U, scaledRoom);
    if (input == AlphaInput::Mask)
        cv::resize(BinariseMask(mask8U1C), scaled, keptBox.size(), 0, 0, cv::INTER_CUBIC);
    else
        cv::resize(mask8U1C, scaled, keptBox.size(), 0, 0, cv::INTER_LINEAR);
    TakeClearRows(0, keptBox.y, width, tile, take);

    // The box's band of rows whose alpha is done, and the one being made. A
    // band is handed on only once the next has been made: that one's filtering
    // reads the guide up to the reach (less than a tile) above it.
    cv::Mat done = cv::Mat::zeros(tile, width, CV_8U), making = done.clone();
    int doneTop = -1;
    const cv::Mat guide = photo8U3C(keptBox);
    const cv::Rect box(cv::Point(0, 0), keptBox.size());
    const int columns = (box.width + tile - 1) / tile;
    std::vector<char> flat(columns);
    for (int top = 0; top < box.height; top += tile) {
        const int height = std::min(tile, box.height - top);
        cv::Mat alpha = making(cv::Rect(keptBox.x, 0, box.width, height));
        if (mode == EdgeMode::Bicubic) {
            scaled.rowRange(top, top + height).copyTo(alpha);
        } else {
            for (int i = 0; i < columns; ++i) {
                const cv::Rect cell(i * tile, top, std::min(tile, box.width - i * tile), height);
                flat[i] = !HasEdge(scaled(cell));
                if (flat[i]) scaled(cell).copyTo(alpha(cell - cv::Point(0, top)));
            }
            for (int i = 0; i < columns;) {
                if (flat[i]) {
                    ++i;
                    continue;
                }
                int end = i;
                while (end < columns && !flat[end] && end - i < piecesTiles) ++end;
                const int left = i * tile, right = std::min(box.width, end * tile);
                const cv::Rect piece(left, top, right - left, height);
                FilterPiece(filter, guide, scaled, piece, alpha(piece - cv::Point(0, top)));
                i = end;
            }
        }
        if (doneTop >= 0) take(keptBox.y + doneTop, done);
        std::swap(done, making);
        doneTop = top;
        if (height < tile) done = done.rowRange(0, height);
    }
    take(keptBox.y + doneTop, done);
    TakeClearRows(keptBox.y + keptBox.height, photo8U3C.rows, width, tile, take);
}

cv::Mat CutoutAlpha(const cv::Mat& photo8U3C, const cv::Mat& mask8U1C, const cv::Rect& keptBox,
                    EdgeMode mode, AlphaInput input) {
    cv::Mat alpha(photo8U3C.size(), CV_8U);
    CutoutAlphaBands(
        photo8U3C, mask8U1C, keptBox, mode,
        [&](int top, const cv::Mat& rows) { rows.copyTo(alpha.rowRange(top, top + rows.rows)); },
        input);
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
