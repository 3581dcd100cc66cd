// A corpus of inputs that programs meet in the wild and must survive: empty,
// truncated and mislabelled files, unusual pictures (grey, CMYK, 1 x 1,
// 16 bits), folders named like pictures, and names with blanks, quotes and
// letters beyond ASCII. Each item is made at a path the test chooses, from a
// picture the test gives, so that one table serves masks and photographs alike.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace hardening {

struct BadInput {
    std::string name;  // base name of the file (no extension)
    enum Kind {
        Empty,            // no byte at all
        TruncatedHeader,  // the first bytes of a JPEG, cut inside its header
        TruncatedScan,    // a JPEG cut in its picture data (decoders fill in the rest)
        PngInside,        // PNG bytes under a JPEG name
        Text,             // a text file under a JPEG name
        Grey,             // a one-channel JPEG
        Cmyk,             // a four-channel (CMYK) JPEG
        OnePixel,         // a JPEG of 1 x 1 pixels
        Deep,             // a 16-bit PNG under a JPEG name
        Folder,           // a folder named like a picture
        GoodPicture,      // a plain JPEG; the item is about its name
    } kind;
    bool loads;  // whether the image library can load it (grey and colour alike)
};

// Every item of the corpus. Items of kind Cmyk are left out (with a note on the
// error stream) where the test build has no JPEG library of its own.
std::vector<BadInput> Corpus();

// Makes the item at path from the picture (8-bit, three channels). A loadable
// item loads at the picture's size, except OnePixel (1 x 1).
void MakeInput(const BadInput& item, const std::string& path, const cv::Mat& picture);

// The size at which a loadable item made from a picture of that size loads.
cv::Size LoadedSize(const BadInput& item, cv::Size pictureSize);

// A picture with texture throughout (no uniform border) and a light disc in its
// middle; its grey version binarised at 50 keeps the disc.
cv::Mat Scene(cv::Size size, int seed);

// A disc mask of the scene's size (three channels, white on black).
cv::Mat SceneMask(cv::Size size);

// True when the file at path exists, decodes and has the given size.
bool IsCompleteImage(const std::string& path, cv::Size size);

// True when files without read permission can still be read here (as root).
bool PermissionsAreIgnored(const std::string& folder);

}  // namespace hardening
