/*
 * Combines two alpha planes pixel by pixel; the factor 1/255 leaves 128 at 128 where the
 * photograph is opaque.
 */
#include "intake/photo_alpha.h"

#include "platform/image_file.h"

cv::Mat TimesOwnAlpha(const cv::Mat& alpha8U1C, const std::string& photoPath) {
    const cv::Mat own = platform::LoadOwnAlpha(photoPath);
    if (own.empty() || own.size() != alpha8U1C.size() || alpha8U1C.type() != CV_8UC1)
        return alpha8U1C;
    cv::Mat product;
    cv::multiply(alpha8U1C, own, product, 1.0 / 255);
    return product;
}
