// A cut-out made band by band: the photograph decoded into the encoder's
// buffer, its alpha made a band of rows at a time and each band encoded as
// soon as it is done. What the stage holds at once is the encoder's buffer
// (about 4 bytes a pixel, the photograph inside it), the mask scaled to the
// kept box (1 byte a pixel of it) and the guided filter's buffers for one
// piece of a band.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "cutout/cut_out.h"
#include "cutout/cutout_encoder.h"

// The photograph of the file at path, decoded into the encoder's PhotoPlace
// where it can be (a plain JPEG or PNG of its size): PhotoPlace itself then.
// Otherwise the picture the image library loads, copied into PhotoPlace when
// it has its size; a picture of another size is handed back as it is, for the
// caller to report, and an empty one when the file cannot be loaded.
// *ownAlpha becomes the photograph's own alpha channel, as the image library
// reads it, or empty when it has none. Where a decoding needs memory of the
// photograph's size beside PhotoPlace (a progressive or turned JPEG, a PNG, the
// image library's picture), the encoder's buffer gives its pages back first.
cv::Mat LoadPhotoInto(const std::string& path, CutoutEncoder& encoder, cv::Mat* ownAlpha);

// The cut-out's file, in the encoder: the photograph (of the encoder's size,
// and as a rule its PhotoPlace) with the alpha made from alpha8U1C (a refined
// mask or a soft alpha, as input says), times the photograph's own alpha where
// ownAlpha8U1C (of the photograph's size) is given, encoded; the own alpha is
// let go before the file is made, so that one handed over (moved) no longer
// takes memory then. False when the encoder fails. Throws only what OpenCV
// throws (running out of memory).
bool EncodeCutout(const cv::Mat& photo8U3C, const cv::Mat& alpha8U1C, AlphaInput input,
                  const cv::Rect& keptBox, EdgeMode mode, cv::Mat ownAlpha8U1C,
                  CutoutEncoder& encoder);

// The same from a refined mask, for a photograph without an alpha of its own.
inline bool EncodeCutout(const cv::Mat& photo8U3C, const cv::Mat& mask8U1C, const cv::Rect& keptBox,
                         EdgeMode mode, CutoutEncoder& encoder) {
    return EncodeCutout(photo8U3C, mask8U1C, AlphaInput::Mask, keptBox, mode, cv::Mat(), encoder);
}
