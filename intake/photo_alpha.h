// A photograph may come with an alpha of its own (a PNG cut out before, or a
// logo on a clear ground). The import's outputs are JPEG and carry no alpha,
// but the cut-out is made from the photograph itself, so it can keep it.
#pragma once

#include <opencv2/core.hpp>
#include <string>

// The alpha (8-bit, one channel) times the photograph's own alpha, scaled to
// 0..255; the alpha itself when the photograph has none or it is of another size.
cv::Mat TimesOwnAlpha(const cv::Mat& alpha8U1C, const std::string& photoPath);
