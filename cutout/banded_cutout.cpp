#include "cutout/banded_cutout.h"

#include <opencv2/imgcodecs.hpp>

#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/plain_image_codecs.h"

cv::Mat LoadPhotoInto(const std::string& path, cv::Mat place) {
    {
        std::vector<unsigned char> bytes;
        cv::Mat decoded = place;
        if (platform::ReadWholeFile(path, &bytes) &&
            platform::DecodePlainJpegInto(bytes, &decoded)) {
            if (decoded.data == place.data) return place;
            return decoded;  // of another size
        }
    }
    // Exif data (which can turn the picture) or another format: the image
    // library's picture, held beside the place for a moment.
    const cv::Mat loaded = platform::LoadImage(path, cv::IMREAD_COLOR);
    if (loaded.size() != place.size()) return loaded;
    loaded.copyTo(place);
    return place;
}

bool EncodeCutout(const cv::Mat& photo8U3C, const cv::Mat& mask8U1C, const cv::Rect& keptBox,
                  EdgeMode mode, CutoutEncoder& encoder) {
    CutoutAlphaBands(photo8U3C, mask8U1C, keptBox, mode, [&](int top, const cv::Mat& alpha) {
        encoder.AddRows(photo8U3C.rowRange(top, top + alpha.rows), alpha);
    });
    return encoder.Finish();
}
