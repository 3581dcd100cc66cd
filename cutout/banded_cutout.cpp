#include "cutout/banded_cutout.h"

#include <opencv2/imgcodecs.hpp>

#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/memory.h"
#include "platform/plain_image_codecs.h"

cv::Mat LoadPhotoInto(const std::string& path, CutoutEncoder& encoder, cv::Mat* ownAlpha) {
    const cv::Mat place = encoder.PhotoPlace();
    ownAlpha->release();
    {
        std::vector<unsigned char> bytes;
        cv::Mat decoded = place;
        if (!platform::ReadWholeFile(path, &bytes)) return cv::Mat();
        bool plain =
            platform::DecodePlainJpegInto(bytes, &decoded, 3, [&] { encoder.DropBufferPages(); });
        if (!plain) {
            // A PNG's file is as large as the photograph, its alpha a quarter.
            encoder.DropBufferPages();
            plain = platform::DecodePlainColourPngInto(bytes, &decoded, ownAlpha);
        }
        if (plain) return decoded.data == place.data ? place : decoded;  // or of another size
    }
    // Exif data (which can turn the picture) or another format: the image
    // library's picture, held beside the place for a moment.
    const cv::Mat loaded = platform::LoadImage(path, cv::IMREAD_COLOR);
    *ownAlpha = platform::LoadOwnAlpha(path);
    if (loaded.size() != place.size()) return loaded;
    loaded.copyTo(place);
    return place;
}

bool EncodeCutout(const cv::Mat& photo8U3C, const cv::Mat& alpha8U1C, AlphaInput input,
                  const cv::Rect& keptBox, EdgeMode mode, cv::Mat ownAlpha8U1C,
                  CutoutEncoder& encoder) {
    cv::Mat product;
    CutoutAlphaBands(
        photo8U3C, alpha8U1C, keptBox, mode,
        [&](int top, const cv::Mat& alpha) {
            const cv::Mat photoRows = photo8U3C.rowRange(top, top + alpha.rows);
            if (ownAlpha8U1C.empty()) {
                encoder.AddRows(photoRows, alpha);
                return;
            }
            cv::multiply(alpha, ownAlpha8U1C.rowRange(top, top + alpha.rows), product, 1.0 / 255);
            encoder.AddRows(photoRows, product);
        },
        input, [&](size_t bytes) { return encoder.Scratch(bytes); });
    // What making the alpha freed (the bands, the image library's own
    // buffers) would stay with the heap while the rows are compressed, the
    // costliest moment for memory.
    ownAlpha8U1C.release();
    product.release();
    platform::ReturnFreedHeap();
    return encoder.Finish();
}
