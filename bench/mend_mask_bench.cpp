// MendMask against OpenCV's grabCut on two corpora. First, composites with
// known ground truth: the inside of a random smooth shape cut from one bundled
// photograph is laid over another, and the starting mask is that shape shifted,
// grown or shrunk, with a bite taken out or a blob added; printed are the time
// ratio and the mean overlap (IoU) of each with the true shape. Second, real
// masks: the normalised photographs of a working folder and the region masks
// the chain's saliency stage made of them (scripts/real-masks writes one); their
// graphs are smooth fields of colour with few hard edges, unlike the
// composites'. For these the time ratio, and a digest of MendMask's pass lines
// (kept in workFolder/real-passes.log) and of its final masks, so that a change
// meant to leave the results alone can be checked to. Both refine from the
// same crop and the same starting labels. Then the two programs over folders
// of each corpus.
//
// mend_mask_bench [photoFolder [workFolder [realMaskFolder]]]
//   photoFolder: the source tree's examples/photos by default;
//   realMaskFolder: the build's real-masks by default (skipped if it is missing)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/grab_cut_mask.h"
#include "intake/image_normalize.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/process.h"
#include "refine/mask_operations.h"
#include "refine/mend_mask.h"
#include "support/binary_mask.h"

namespace {

struct Case {
    std::string name;
    cv::Mat colour;  // CV_8UC3
    cv::Mat truth;   // 0 / 255
    cv::Mat start;   // 0 / 255
    // A real mask's files, copied as they are into the programs' folders.
    std::string colourFile;
    std::string maskFile;
};

// As the import stage leaves a photograph: trimmed, shorter side 300, both
// sides multiples of 8.
cv::Mat Normalised(const cv::Mat& photo) { return ImageNormalize::NormalizeImage(photo, 300); }

// A star-shaped blob: radius R (1 + sum of three low harmonics) around a centre.
cv::Mat SmoothShape(cv::RNG& rng, cv::Size size) {
    // With a shorter side of 296 the base radius lies between about 53 and 89 pixels, large enough
    // that the shape has an edge for EdgePoint to find.
    const double base = std::min(size.width, size.height) * rng.uniform(0.18, 0.3);
    const cv::Point2d centre(size.width * rng.uniform(0.35, 0.65),
                             size.height * rng.uniform(0.35, 0.65));
    double amplitude[3], phase[3];
    for (int k = 0; k < 3; ++k) {
        // The amplitudes stay below 0.18, 0.09 and 0.06, 0.33 in all. The radius factor therefore
        // keeps between 0.67 and 1.33 and never reaches zero, so the outline can't fold through
        // its centre.
        amplitude[k] = rng.uniform(0.0, 0.18 / (k + 1));
        phase[k] = rng.uniform(0.0, 2 * CV_PI);
    }
    std::vector<cv::Point> outline;
    for (int i = 0; i < 360; ++i) {
        const double angle = i * CV_PI / 180;
        double radius = 1;
        // The harmonics run at 2, 3 and 4 waves per turn, so the radius meets itself again after
        // 360 degrees and the outline closes without a step.
        for (int k = 0; k < 3; ++k) radius += amplitude[k] * std::cos((k + 2) * angle + phase[k]);
        radius *= base;
        outline.emplace_back(cvRound(centre.x + radius * std::cos(angle)),
                             cvRound(centre.y + radius * std::sin(angle)));
    }
    cv::Mat shape = cv::Mat::zeros(size, CV_8UC1);
    // An off-centre shape may reach past the image; fillPoly clips it there.
    cv::fillPoly(shape, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
    return shape;
}

// A point on the shape's edge, for bites and blobs.
cv::Point EdgePoint(cv::RNG& rng, const cv::Mat& shape) {
    cv::Mat edge;
    // The gradient is the dilated shape minus the eroded one, with the default 3x3 element, which
    // leaves a thin band along the outline. The shape must have such an edge, because the draw
    // below picks an index from the points found.
    cv::morphologyEx(shape, edge, cv::MORPH_GRADIENT, cv::Mat());
    std::vector<cv::Point> points;
    cv::findNonZero(edge, points);
    return points[rng.uniform(0, static_cast<int>(points.size()))];
}

// Makes the faulty starting mask from the true shape. Kind 0 shifts it, 1 grows it and takes a
// bite, 2 shrinks it and adds a blob, 3 shifts it and does both. The result stays at 0 and 255.
cv::Mat RoughMask(cv::RNG& rng, const cv::Mat& truth, int kind) {
    cv::Mat start;
    // The upper bound of an integer draw is exclusive: by is 5 to 10, and the disc 11 to 21 pixels
    // wide. It is drawn for the shifted kinds too, so removing the draw there would change all
    // later cases.
    const int by = rng.uniform(5, 11);
    const cv::Mat disc =
        cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * by + 1, 2 * by + 1));
    if (kind == 0 || kind == 3) {
        const int dx = rng.uniform(6, 13) * (rng.uniform(0, 2) ? 1 : -1);
        const int dy = rng.uniform(6, 13) * (rng.uniform(0, 2) ? 1 : -1);
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
        // Nearest-neighbour sampling adds no grey values. Pixels moved in from outside the image
        // become 0.
        cv::warpAffine(truth, start, shift, truth.size(), cv::INTER_NEAREST);
    } else if (kind == 1) {
        cv::dilate(truth, start, disc);
    } else {
        cv::erode(truth, start, disc);
    }
    // One radius, 8 to 15, serves both bite and blob. Their centres lie on the true outline, not
    // on the shifted or resized one.
    const int radius = rng.uniform(8, 16);
    if (kind == 1 || kind == 3)
        cv::circle(start, EdgePoint(rng, truth), radius, cv::Scalar(0), cv::FILLED);
    if (kind == 2 || kind == 3)
        cv::circle(start, EdgePoint(rng, truth), radius, cv::Scalar(255), cv::FILLED);
    return start;
}

// Pairs each photo with every other one in both orders. Four photos give 12 pairs, and with three
// shapes each 36 cases. The fixed seed repeats the same cases in each run, as long as the photos
// and the order of the draws stay the same.
std::vector<Case> BuildCorpus(const std::vector<cv::Mat>& photos, int shapesPerPair) {
    cv::RNG rng(2024);
    std::vector<Case> corpus;
    for (size_t a = 0; a < photos.size(); ++a)
        for (size_t b = 0; b < photos.size(); ++b) {
            if (a == b) continue;
            for (int s = 0; s < shapesPerPair; ++s) {
                Case c;
                // The name reads ground, inlay, shape: 0-1-2 is the third shape cut from photo 1
                // and laid over photo 0.
                c.name = cv::format("%zu-%zu-%d", a, b, s);
                const cv::Mat& ground = photos[a];
                cv::Mat inlay;
                cv::resize(photos[b], inlay, ground.size(), 0, 0, cv::INTER_AREA);
                c.truth = SmoothShape(rng, ground.size());
                // A slightly soft edge, as a photographed outline has.
                cv::Mat alpha;
                // Only the blending weight is softened; truth keeps its hard edge for scoring.
                cv::GaussianBlur(c.truth, alpha, cv::Size(3, 3), 0);
                alpha.convertTo(alpha, CV_32F, 1 / 255.0);
                cv::Mat alpha3;
                cv::merge(std::vector<cv::Mat>{alpha, alpha, alpha}, alpha3);
                cv::Mat g, f;
                ground.convertTo(g, CV_32FC3);
                inlay.convertTo(f, CV_32FC3);
                // Weighted mix per channel, in float so that nothing is rounded before the end.
                // With alpha 0.25, an inlay value of 200 over a ground of 100 gives 125.
                cv::Mat mixed = f.mul(alpha3) + g.mul(cv::Scalar::all(1) - alpha3);
                mixed.convertTo(c.colour, CV_8UC3);
                // The corpus size before the push selects the kind, so the four kinds take turns
                // and 36 cases hold nine of each.
                c.start = RoughMask(rng, c.truth, static_cast<int>(corpus.size() % 4));
                corpus.push_back(c);
            }
        }
    return corpus;
}

// The cases of a working folder (NormorlizedImages/<name>.jpg with
// Regions/<name>M.jpg), loaded as MaskMender loads them; no truth.
std::vector<Case> LoadRealCorpus(const std::string& folder) {
    std::vector<Case> corpus;
    for (const platform::FoundFile& f : platform::FindFiles(folder + "/Regions/*M.jpg")) {
        Case c;
        c.name = f.fileName.substr(0, f.fileName.size() - 5);
        c.maskFile = f.filePath;
        c.colourFile = folder + "/NormorlizedImages/" + c.name + ".jpg";
        const cv::Mat grey = platform::LoadImage(c.maskFile, cv::IMREAD_GRAYSCALE);
        c.colour = platform::LoadImage(c.colourFile, cv::IMREAD_COLOR);
        if (grey.empty() || c.colour.empty() || grey.size() != c.colour.size()) continue;
        BinariseMask(grey, c.start);
        corpus.push_back(c);
    }
    return corpus;
}

// FNV-1a, continued over the bytes given.
uint64_t Fnv(uint64_t hash, const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}
constexpr uint64_t kFnvStart = 14695981039346656037ull;

uint64_t MaskChecksum(const cv::Mat& mask) {
    uint64_t hash = kFnvStart;
    for (int y = 0; y < mask.rows; ++y) hash = Fnv(hash, mask.ptr<uint8_t>(y), mask.cols);
    return hash;
}

// Intersection over union: 80 shared pixels out of 100 covered by either mask give 0.8. Two empty
// masks count as full agreement, which also avoids dividing by zero.
double Overlap(const cv::Mat& mask, const cv::Mat& truth) {
    const double both = cv::countNonZero(mask & truth);
    const double either = cv::countNonZero(mask | truth);
    return either > 0 ? both / either : 1.0;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void EmptyFolder(const std::string& folder) {
    for (const platform::FoundFile& f : platform::FindFiles(folder + "/*"))
        platform::RemoveFile(f.filePath);
}

// A working folder with the cases' colour images and masks; RefinedReg empty.
void WriteWorkingFolder(const std::string& wkDir, const std::vector<Case>& corpus) {
    for (const char* sub : {"", "/NormorlizedImages", "/Regions", "/RefinedReg"})
        platform::MakeDirectory(wkDir + sub);
    EmptyFolder(wkDir + "/RefinedReg");
    for (const Case& c : corpus) {
        const std::string colourPath = wkDir + "/NormorlizedImages/" + c.name + ".jpg";
        const std::string maskPath = wkDir + "/Regions/" + c.name + "M.jpg";
        if (c.maskFile.empty()) {
            platform::SaveImage(colourPath, c.colour);
            platform::SaveImage(maskPath, c.start);
            continue;
        }
        for (const auto& [from, to] :
             {std::make_pair(c.colourFile, colourPath), std::make_pair(c.maskFile, maskPath)}) {
            std::vector<unsigned char> bytes;
            if (!platform::ReadWholeFile(from, &bytes) ||
                !platform::WriteFileAtomically(to, bytes, false)) {
                std::fprintf(stderr, "Can't copy %s\n", from.c_str());
            }
        }
    }
}

// Seconds one run of the program over the working folder takes; RefinedReg is
// emptied first.
double RunProgram(const std::string& program, const std::string& wkDir) {
    // grab_cut_program skips an image whose output already exists, so results left from the
    // previous round would make it skip the work being timed. Emptying happens before the clock
    // starts.
    EmptyFolder(wkDir + "/RefinedReg");
    const auto start = std::chrono::steady_clock::now();
    // The quotes keep a path with spaces as one argument. The measured time includes starting the
    // process and its loads and saves.
    platform::WaitProgram(platform::StartProgram(program, "\"" + wkDir + "\""));
    return Seconds(std::chrono::steady_clock::now() - start);
}

// The best of three runs of each program over a folder of the corpus, side by
// side; their output goes to the log that stdout now writes.
void ComparePrograms(const std::string& work, const std::string& label,
                     const std::vector<Case>& corpus) {
    const std::string suffix = label.empty() ? "" : "-" + label;
    const std::string menderDir = work + "/mender" + suffix, grabDir = work + "/grabcut" + suffix;
    WriteWorkingFolder(menderDir, corpus);
    WriteWorkingFolder(grabDir, corpus);
    double menderSeconds = 1e30, grabSeconds = 1e30;
    for (int round = 0; round < 3; ++round) {
        menderSeconds =
            std::min(menderSeconds, RunProgram(QUENDA_PROGRAM_DIR "/MaskMender", menderDir));
        grabSeconds =
            std::min(grabSeconds, RunProgram(QUENDA_BENCH_DIR "/grab_cut_program", grabDir));
    }
    std::fprintf(stderr,
                 "program MaskMender / grab_cut_program over the %zu%s files: %.3f (%.0f ms / "
                 "%.0f ms, best of 3)\n",
                 corpus.size(), label.empty() ? "" : (" " + label).c_str(),
                 menderSeconds / grabSeconds, menderSeconds * 1000, grabSeconds * 1000);
}

// The real masks, each refined by both in turn, three rounds, the best time of
// each kept. MendMask's pass lines go to passLog (stdout is pointed there);
// printed to stderr: a row per case with its mask's checksum, the ratio of the
// summed best times, and the digests.
void RunRealCorpus(const std::vector<Case>& corpus, const std::string& passLog) {
    std::fflush(stdout);
    if (!std::freopen(passLog.c_str(), "w", stdout)) return;
    const size_t count = corpus.size();
    std::vector<double> mendBest(count, 1e30), grabBest(count, 1e30);
    std::vector<uint64_t> checksums(count);
    for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < count; ++k) {
            const Case& c = corpus[k];
            cv::Mat mended = c.start.clone(), grabbed = c.start.clone();
            std::printf("%s\n", c.name.c_str());
            auto t0 = std::chrono::steady_clock::now();
            MendMask(c.colour, mended);
            auto t1 = std::chrono::steady_clock::now();
            GrabCutMask(c.colour, grabbed);
            auto t2 = std::chrono::steady_clock::now();
            mendBest[k] = std::min(mendBest[k], Seconds(t1 - t0));
            grabBest[k] = std::min(grabBest[k], Seconds(t2 - t1));
            checksums[k] = MaskChecksum(mended);
        }
    }
    std::fflush(stdout);
    std::vector<unsigned char> lines;
    platform::ReadWholeFile(passLog, &lines);
    uint64_t maskDigest = kFnvStart;
    double mendTotal = 0, grabTotal = 0;
    std::fprintf(stderr, "\nReal masks: %zu cases\n", count);
    for (size_t k = 0; k < count; ++k) {
        const Case& c = corpus[k];
        std::fprintf(stderr, "%-12s %3dx%-3d  MendMask %6.1f ms  grabCut %6.1f ms  mask %016llx\n",
                     c.name.c_str(), c.colour.cols, c.colour.rows, mendBest[k] * 1000,
                     grabBest[k] * 1000, static_cast<unsigned long long>(checksums[k]));
        maskDigest = Fnv(maskDigest, reinterpret_cast<const unsigned char*>(&checksums[k]),
                         sizeof(checksums[k]));
        mendTotal += mendBest[k];
        grabTotal += grabBest[k];
    }
    std::fprintf(stderr,
                 "real masks, time MendMask / grabCut: %.3f (%.1f ms / %.1f ms per case, best "
                 "of 3)\n",
                 mendTotal / grabTotal, mendTotal * 1000 / count, grabTotal * 1000 / count);
    std::fprintf(stderr, "real masks, digests: pass lines %016llx, masks %016llx\n",
                 static_cast<unsigned long long>(Fnv(kFnvStart, lines.data(), lines.size())),
                 static_cast<unsigned long long>(maskDigest));
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    const std::string folder = argc > 1 ? argv[1] : QUENDA_SOURCE_DIR "/examples/photos";
    const std::string work = argc > 2 ? argv[2] : QUENDA_BENCH_DATA_DIR;
    std::vector<cv::Mat> photos;
    for (const char* name : {"astronaut", "chelsea", "coffee", "rocket"}) {
        const cv::Mat photo = platform::LoadImage(folder + "/" + name + ".jpg", cv::IMREAD_COLOR);
        if (photo.empty()) {
            std::fprintf(stderr, "Can't load %s/%s.jpg\n", folder.c_str(), name);
            return 1;
        }
        photos.push_back(Normalised(photo));
    }
    const std::vector<Case> corpus = BuildCorpus(photos, 3);

    std::chrono::steady_clock::duration mendTime{}, grabTime{};
    double startIoU = 0, mendIoU = 0, grabIoU = 0;
    std::vector<std::string> rows;
    for (const Case& c : corpus) {
        cv::Mat mended = c.start.clone(), grabbed = c.start.clone();
        auto t0 = std::chrono::steady_clock::now();
        MendMask(c.colour, mended);
        auto t1 = std::chrono::steady_clock::now();
        GrabCutMask(c.colour, grabbed);
        auto t2 = std::chrono::steady_clock::now();
        mendTime += t1 - t0;
        grabTime += t2 - t1;
        const double s = Overlap(c.start, c.truth), m = Overlap(mended, c.truth),
                     g = Overlap(grabbed, c.truth);
        startIoU += s;
        mendIoU += m;
        grabIoU += g;
        rows.push_back(
            cv::format("%-8s start %.3f  MendMask %.3f (%6.1f ms)  grabCut %.3f (%6.1f ms)",
                       c.name.c_str(), s, m, Seconds(t1 - t0) * 1000, g, Seconds(t2 - t1) * 1000));
    }
    const double n = static_cast<double>(corpus.size());
    std::printf("\n");
    for (const std::string& row : rows) std::printf("%s\n", row.c_str());
    std::printf("\n%zu cases, %dx%d and similar\n", corpus.size(), photos[0].cols, photos[0].rows);
    std::printf("time MendMask / grabCut: %.3f (%.1f ms / %.1f ms per case)\n",
                Seconds(mendTime) / Seconds(grabTime), Seconds(mendTime) * 1000 / n,
                Seconds(grabTime) * 1000 / n);
    std::printf("mean IoU: start %.4f  MendMask %.4f  grabCut %.4f\n", startIoU / n, mendIoU / n,
                grabIoU / n);

    platform::MakeDirectory(work);
    const std::string realFolder = argc > 3 ? argv[3] : QUENDA_REAL_MASK_DIR;
    const std::vector<Case> realCorpus = LoadRealCorpus(realFolder);
    if (realCorpus.empty()) {
        std::printf("\nNo real masks in %s (scripts/real-masks makes them)\n", realFolder.c_str());
    } else {
        RunRealCorpus(realCorpus, work + "/real-passes.log");
    }

    // The programs over a folder: each gets a working folder of its own.
    std::fflush(stdout);
    if (!std::freopen((work + "/programs.log").c_str(), "w", stdout)) return 1;
    ComparePrograms(work, "", corpus);
    if (!realCorpus.empty()) ComparePrograms(work, "real", realCorpus);
    return 0;
}
