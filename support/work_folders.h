// The layout of a working directory, named once. Every stage reads and writes
// its files in these folders of the working directory:
//   NormorlizedImages\<base>.jpg  the imported colour images
//   Saliency\<base>.png           saliency maps
//   Saliency\<base>.classical     beside a map that the classical method made
//   Regions\<base>M.jpg           region masks
//   Segment\<base>.png            partitions (16-bit labels)
//   RefinedReg\<base>.jpg         refined results: the outlined colour image,
//   RefinedReg\<base>M.jpg        and the refined mask
//   Contours.csv                  the records of the mask matching
//   Cutouts\<base>.png             cut-outs at the photograph's own size
// Paths are built with backslashes, as everywhere in the programs.
#pragma once

#include <string>

namespace work_folders {

constexpr const char kImages[] = "NormorlizedImages";
constexpr const char kSaliency[] = "Saliency";
constexpr const char kRegions[] = "Regions";
constexpr const char kSegment[] = "Segment";
constexpr const char kRefined[] = "RefinedReg";
constexpr const char kContourRecords[] = "Contours.csv";
constexpr const char kCutouts[] = "Cutouts";

// The ending that makes a region mask's file name from its image's base name.
constexpr const char kMaskSuffix[] = "M.jpg";
constexpr size_t kMaskSuffixLength = sizeof kMaskSuffix - 1;

// wkDir\name
inline std::string In(const std::string& wkDir, const std::string& name) {
    return wkDir + "\\" + name;
}

// wkDir\folder\name
inline std::string In(const std::string& wkDir, const std::string& folder,
                      const std::string& name) {
    return wkDir + "\\" + folder + "\\" + name;
}

// The base name of a region mask's file name ("catM.jpg" -> "cat"); the folder
// search matches the ending without regard to case, so its letters are not compared.
inline std::string MaskBase(const std::string& maskFileName) {
    return maskFileName.substr(0, maskFileName.size() - kMaskSuffixLength);
}

// wkDir\Saliency\<base>.classical: the empty file that marks a saliency map as
// the classical method's, which is no matte, so that the cut-out follows the
// refined mask instead.
inline std::string ClassicalMapMark(const std::string& wkDir, const std::string& base) {
    return In(wkDir, kSaliency, base + ".classical");
}

}  // namespace work_folders
