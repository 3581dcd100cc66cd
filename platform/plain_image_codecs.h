// JPEG and PNG pictures of 8-bit samples, one or three channels, decoded and
// encoded straight through libjpeg and libpng, with the settings the image
// library uses by default, so that the bytes and samples are the same as its
// own (tests/platform/plain_image_codecs_test.cpp holds them to that). A
// program that reads and writes only such pictures need not load the image
// library, which pulls in well over a hundred shared libraries and takes a
// short-lived stage process longer to start than its work.
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace platform {

// The picture (8-bit, BGR; or grey for one channel) of a JPEG file's bytes, as
// the image library reads it in colour (or grey); empty where they are no
// plain 8-bit grey or YCbCr JPEG that decodes without a warning, or whose
// first APP1 segment (the one the library reads the orientation from; XMP
// and others may follow) is Exif whose orientation (none, or one of the
// eight) is not read plainly, or describe a picture too large to load: the
// image library decides those. The picture is turned upright as the library
// turns it.
cv::Mat DecodePlainJpeg(const std::vector<unsigned char>& bytes, int channels = 3);

// The same into *picture, which is kept (the rows written where they lie) when
// it has the upright picture's size and type, and made anew otherwise; false where
// DecodePlainJpeg gives an empty picture (*picture then holds nothing useful).
// beside, when given, is called before the decoder takes memory of about the
// picture's size beside it (for a JPEG of many scans, progressive ones among
// them, or one stored turned), with *picture's rows not yet written: the
// caller can give up memory first.
bool DecodePlainJpegInto(const std::vector<unsigned char>& bytes, cv::Mat* picture,
                         int channels = 3, const std::function<void()>& beside = {});

// The grey picture (8-bit, one channel) of a PNG file's bytes, as the image
// library reads it in grey: for a plain 8-bit grey PNG without transparency
// (what EncodePlainPng writes for one channel, the saliency maps); empty for
// anything else, which the image library decides.
cv::Mat DecodePlainGreyPng(const std::vector<unsigned char>& bytes);

// The colour picture (8-bit, BGR) of a PNG file's bytes as the image library
// reads it in colour, and its alpha channel (8-bit, one channel) as the library
// reads the picture unchanged: for a plain 8-bit RGB or RGBA PNG (not
// interlaced, without a transparent colour or Exif data); *alpha is emptied for
// RGB. *picture is kept (its rows written where they lie) when it has the
// picture's size and type, as DecodePlainJpegInto does. False for any other
// file, which the image library decides.
bool DecodePlainColourPngInto(const std::vector<unsigned char>& bytes, cv::Mat* picture,
                              cv::Mat* alpha);

// A photograph's JPEG decoded in full, for the import: the decoder's warnings
// are kept here instead of reaching the console, and a file whose picture data
// end early or are corrupt (its lower part would come out grey) is Damaged, with
// the decoder's own words. The picture (8-bit, BGR) is turned upright as the
// file's Exif orientation says, the way the image library loads it. TooLarge:
// the header declares more than mostPixels pixels, found before any pixel is
// decoded. Other: a JPEG this decoder leaves to the image library (CMYK, more
// than 8 bits a sample) or no JPEG at all.
struct JpegPhoto {
    enum class Result { Decoded, Damaged, TooLarge, Other };
    Result result = Result::Other;
    cv::Mat picture;
    cv::Size declared;    // the header's size, when it was read
    std::string problem;  // the decoder's message, for Damaged
};
JpegPhoto DecodeJpegPhoto(const std::vector<unsigned char>& bytes, unsigned long long mostPixels);

// The JPEG (quality 95) or PNG bytes of an 8-bit picture of one (grey) or
// three (BGR) channels, and for a PNG of a 16-bit grey one too; false for any
// other picture or on a failure.
bool EncodePlainJpeg(const cv::Mat& image, std::vector<unsigned char>* bytes);
bool EncodePlainPng(const cv::Mat& image, std::vector<unsigned char>* bytes);

}  // namespace platform
