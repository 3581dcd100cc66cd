// Cutter's peak memory on hard photographs of 24 megapixels: the bundled
// photographs enlarged ten times with heavy noise (files that compress
// poorly), as JPEGs of each kind a camera or an editor writes: baseline and
// progressive, chroma halved (4:2:0) and full (4:4:4), one stored turned
// (Exif orientation 6), one with an XMP segment after its Exif one, one whose
// noise hardly compresses at all; and an RGBA PNG with an alpha of its own. Each
// photograph is a working directory of its own (a refined mask and a soft
// saliency map at the imported size), cut out by every Cutter named, with the
// alpha from the map and from the mask, one process a cut-out. Printed: peak
// memory and CPU time of each, and whether the cut-outs of the Cutters after
// the first have the first one's pixels. Run it pinned to one core:
//
//   taskset -c 12 build/bench/cutout_memory_bench [workFolder] [otherCutter ...]
//
// The photographs are made once and kept in workFolder (by default a folder of
// the build).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/process.h"
#include "support/intake_record.h"
#include "tests/jpeg_of_kind.h"

namespace {

const cv::Size kShown(6000, 4000);
const cv::Size kImported(448, 296);

struct Case {
    const char* name;
    const char* source;  // a bundled photograph
    double noise;        // the noise's standard deviation, in grey levels
    bool progressive;
    bool fullChroma;
    bool turned;  // stored turned a quarter, Exif orientation 6
    bool xmp;     // an Exif segment (orientation 1) and an XMP one, as editors leave them
    int quality;  // of the JPEG; 0 for an RGBA PNG (a cut-out made a photograph)
};

const Case kCases[] = {
    {"baseline-420", "coffee", 12, false, false, false, false, 92},
    {"baseline-444", "rocket", 12, false, true, false, false, 92},
    {"progressive-420", "astronaut", 12, true, false, false, false, 92},
    {"progressive-444", "chelsea", 12, true, true, false, false, 92},
    {"turned-420", "coffee", 12, false, false, true, false, 92},
    {"exif-xmp-420", "astronaut", 12, false, false, false, true, 92},
    {"noisiest-444", "rocket", 40, false, true, false, false, 98},
    {"png-rgba", "chelsea", 12, false, false, false, false, 0},
};

// An APP1 segment of the given data.
std::vector<unsigned char> App1(const std::string& data) {
    const size_t length = data.size() + 2;
    std::vector<unsigned char> segment(2 + length);
    segment[0] = 0xFF;
    segment[1] = 0xE1;
    segment[2] = static_cast<unsigned char>(length >> 8);
    segment[3] = static_cast<unsigned char>(length);
    std::copy(data.begin(), data.end(), segment.begin() + 4);
    return segment;
}

// An Exif segment with the orientation (one short in the first directory,
// big-endian).
std::vector<unsigned char> Exif(int orientation) {
    return App1(std::string("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 25) +
                static_cast<char>(orientation) + std::string(6, '\0'));
}

std::string PhotoFile(const Case& c) { return c.quality == 0 ? "photo.png" : "photo.jpg"; }

// The picture (BGR) as a JPEG of the case's kind (or a PNG).
std::vector<unsigned char> EncodeJpeg(const cv::Mat& bgr, const Case& c) {
    if (c.quality == 0) {
        // Clear over the left quarter, half clear over the next.
        cv::Mat bgra;
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        cv::Mat alpha(bgr.size(), CV_8U, cv::Scalar(255));
        alpha.colRange(0, bgr.cols / 4).setTo(0);
        alpha.colRange(bgr.cols / 4, bgr.cols / 2).setTo(128);
        cv::insertChannel(alpha, bgra, 3);
        std::vector<unsigned char> png;
        cv::imencode(".png", bgra, png, {cv::IMWRITE_PNG_COMPRESSION, 1});
        return png;
    }
    std::vector<unsigned char> bytes =
        testing_support::JpegOfKind(bgr, JCS_EXT_BGR, c.quality, [&](jpeg_compress_struct* info) {
            if (c.fullChroma) testing_support::FullChroma(info);
            if (c.progressive) testing_support::Progressive(info);
        });
    // The segments right after the start of the picture.
    std::vector<unsigned char> segments;
    if (c.turned) segments = Exif(6);
    if (c.xmp) {
        segments = Exif(1);
        const std::vector<unsigned char> xmp =
            App1(std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                 "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
        segments.insert(segments.end(), xmp.begin(), xmp.end());
    }
    bytes.insert(bytes.begin() + 2, segments.begin(), segments.end());
    return bytes;
}

// The case's photograph as stored: the bundled one enlarged ten times (to the
// shown size), with noise, turned back a quarter when the file says to turn it.
cv::Mat StoredPhoto(const Case& c, int k) {
    const cv::Mat small = platform::LoadImage(
        std::string(QUENDA_SOURCE_DIR) + "/examples/photos/" + c.source + ".jpg", cv::IMREAD_COLOR);
    cv::Mat large;
    cv::resize(small, large, kShown, 0, 0, cv::INTER_CUBIC);
    cv::Mat noise(kShown, CV_16SC3);
    cv::theRNG().state = 2000 + k;
    cv::randn(noise, 0, c.noise);
    cv::Mat wide;
    large.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(large, CV_8UC3);
    // Shown = stored turned a quarter clockwise; stored = shown a quarter back.
    if (c.turned) cv::rotate(large, large, cv::ROTATE_90_COUNTERCLOCKWISE);
    return large;
}

// One smooth object and a smaller one; the map is the mask blurred, so that
// the map's matte has a soft edge some pixels wide.
cv::Mat Mask(int k) {
    cv::Mat mask = cv::Mat::zeros(kImported, CV_8U);
    const cv::Point centre(190 + 15 * k, 140 + 5 * k);
    cv::ellipse(mask, centre, cv::Size(120, 95), 15 * k, 0, 360, 255, cv::FILLED);
    cv::circle(mask, centre + cv::Point(110, -70), 45, 255, cv::FILLED);
    return mask;
}

void Write(const std::string& path, const std::vector<unsigned char>& bytes) {
    if (!platform::WriteFileAtomically(path, bytes, false)) {
        std::printf("cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// A working directory at dir whose refined masks (and maps) are those of the
// cases named, each for its case's photograph, as <name>M.jpg.
void MakeWorkingDirectory(const std::string& dir, const std::string& work,
                          const std::vector<int>& cases) {
    for (const char* sub : {"", "/NormorlizedImages", "/RefinedReg", "/Saliency", "/Cutouts"})
        platform::MakeDirectory(dir + sub);
    std::string text;
    for (const int k : cases) {
        const std::string name = kCases[k].name;
        const IntakeRecord record{name + ".jpg", work + "/" + name + "/" + PhotoFile(kCases[k]),
                                  kShown, cv::Rect(cv::Point(0, 0), kShown), kImported};
        text += FormatIntakeRecord(record);
        const cv::Mat mask = Mask(k);
        platform::SaveImage(dir + "/RefinedReg/" + name + ".jpg",
                            cv::Mat(kImported, CV_8UC3, cv::Scalar(0)));
        platform::SaveImage(dir + "/RefinedReg/" + name + "M.jpg", mask);
        cv::Mat map;
        cv::GaussianBlur(mask, map, cv::Size(0, 0), 4);
        platform::SaveImage(dir + "/Saliency/" + name + ".png", map);
    }
    Write(dir + "/NormorlizedImages/Intake.csv",
          std::vector<unsigned char>(text.begin(), text.end()));
}

constexpr int kCaseCount = static_cast<int>(sizeof kCases / sizeof kCases[0]);

// Case k's photograph and its working directory, <name>/photo.jpg (or .png) and
// <name>/wk; or (k < 0) the working directory of all the cases, batch.
int MakeCase(const std::string& work, int k) {
    if (k < 0) {
        std::vector<int> all;
        for (int i = 0; i < kCaseCount; ++i) all.push_back(i);
        MakeWorkingDirectory(work + "/batch", work, all);
        return 0;
    }
    const Case& c = kCases[k];
    const std::string folder = work + "/" + c.name;
    platform::MakeDirectory(folder);
    Write(folder + "/" + PhotoFile(c), EncodeJpeg(StoredPhoto(c, k), c));
    MakeWorkingDirectory(folder + "/wk", work, {k});
    return 0;
}

// 0 when the two PNGs have the same pixels, 1 otherwise.
int Compare(const std::string& a, const std::string& b) {
    const cv::Mat x = cv::imread(a, cv::IMREAD_UNCHANGED), y = cv::imread(b, cv::IMREAD_UNCHANGED);
    const bool same = !x.empty() && x.size() == y.size() && x.type() == y.type() &&
                      cv::norm(x, y, cv::NORM_INF) == 0;
    return same ? 0 : 1;
}

platform::ProgramUsage Run(const std::string& program, const std::string& parameters) {
    std::fflush(stdout);
    return platform::WaitProgramUsage(platform::StartProgram(program, parameters));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--make") return MakeCase(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "--compare") return Compare(argv[2], argv[3]);
    const std::string work = argc > 1 && argv[1][0] != '\0' ? argv[1] : QUENDA_BENCH_DATA_DIR;
    std::vector<std::string> cutters = {std::string(QUENDA_PROGRAM_DIR) + "/Cutter"};
    for (int i = 2; i < argc; ++i) cutters.push_back(argv[i]);
    platform::MakeDirectory(work);
    for (int k = -1; k < kCaseCount; ++k) {
        const std::string folder = work + "/" + (k < 0 ? "batch" : kCases[k].name);
        if (platform::PathExists(folder)) continue;
        // A process of its own, so that this one stays small: a child's peak
        // counts its parent's until it execs.
        std::printf("Making %s ...\n", folder.c_str());
        Run(argv[0], "--make \"" + work + "\" " + std::to_string(k));
    }
    // Each case alone, then all of them in one process, as a batch is cut out.
    struct Sitting {
        std::string name, dir;
        std::vector<std::string> cutouts;
    };
    std::vector<Sitting> sittings;
    Sitting batch{"batch (all)", work + "/batch", {}};
    for (int k = 0; k < kCaseCount; ++k) {
        sittings.push_back({kCases[k].name, work + "/" + kCases[k].name + "/wk", {kCases[k].name}});
        batch.cutouts.push_back(kCases[k].name);
    }
    sittings.push_back(batch);
    std::printf("%-16s %-5s", "photograph", "alpha");
    for (size_t i = 0; i < cutters.size(); ++i)
        std::printf("  %8s %8s %7s", ("peak " + std::to_string(i)).c_str(), "CPU", "PNG");
    std::printf("  pixels\n");
    for (const Sitting& sitting : sittings) {
        for (const char* source : {"map", "mask"}) {
            std::printf("%-16s %-5s", sitting.name.c_str(), source);
            bool same = true;
            for (size_t i = 0; i < cutters.size(); ++i) {
                for (const platform::FoundFile& file :
                     platform::FindFiles(sitting.dir + "/Cutouts/*"))
                    platform::RemoveFile(file.filePath);
                for (const platform::FoundFile& file :
                     platform::FindFiles(sitting.dir + "/Cutouts/.*"))
                    platform::RemoveFile(file.filePath);
                // Its summary line and progress messages are left out of the table.
                std::fflush(stdout);
                const platform::ProgramUsage usage =
                    platform::WaitProgramUsage(platform::StartProgramWithOutput(
                        cutters[i], "\"" + sitting.dir + "\" " + source, "/dev/null"));
                double megabytes = 0;
                const std::string kept = sitting.dir + "/kept" + std::to_string(i);
                platform::MakeDirectory(kept);
                for (const std::string& name : sitting.cutouts) {
                    const std::string out = sitting.dir + "/Cutouts/" + name + ".png";
                    std::vector<unsigned char> png;
                    platform::ReadWholeFile(out, &png);
                    megabytes += png.size() / 1e6;
                    platform::RemoveFile(kept + "/" + name + ".png");
                    platform::RenameFile(out, kept + "/" + name + ".png");
                    const platform::ProcessEnd end = platform::WaitProgram(platform::StartProgram(
                        argv[0], "--compare \"" + sitting.dir + "/kept0/" + name + ".png\" \"" +
                                     kept + "/" + name + ".png\""));
                    same = same && png.size() > 0 &&
                           end.kind == platform::ProcessEnd::Kind::Exited && end.code == 0;
                }
                const double photos = static_cast<double>(sitting.cutouts.size());
                std::printf("  %4.0f MiB %5.0f ms %4.1f MB", usage.peakKiB / 1024.0,
                            usage.cpuMilliseconds / photos, megabytes / photos);
            }
            std::printf("  %s\n", cutters.size() == 1 ? "-" : same ? "same" : "DIFFER");
        }
    }
    std::printf(
        "\n(CPU and PNG per photograph; pixels: every cut-out of every Cutter the\n"
        "first one's)\n");
    return 0;
}
