// Cut-out cost over twelve photographs of 24 megapixels (6000 x 4000, made from
// the bundled photographs with sensor-like noise, JPEG), each with its refined
// mask at the imported size (nine of one smooth object, three of many small
// ones: edges all over the picture, the guided filter's costliest case).
// Measured side by side in each round, every one a process of its own:
//
//   Cutter           the stage (PNG), and with each of its options;
//   whole pictures   the alpha whole, the photograph and alpha merged into one
//                    four-channel picture, the image library's PNG encoder
//                    (how the stage worked before it went band by band);
//   libvips          the mask scaled to the photograph (bicubic), joined to it
//                    as a fourth band, saved as PNG at compression 1, filter
//                    sub (the `vips` program, one thread).
//
// CPU time per photograph (user and system, of the process and what it waited
// for), peak memory, file sizes, and whether the stage's pixels are the whole
// pictures' pixels. Run it pinned to one core:
//
//   taskset -c 12 build/bench/cutout_bench [workFolder] [rounds] [otherCutter]
//
// The photographs are made once and kept in workFolder (by default a folder of
// the build). otherCutter, another build's Cutter program (today's, say), is
// measured in the same rounds (PNG), and its cut-outs are compared too.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cutout/cut_out.h"
#include "cutout/cutout_encoder.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/process.h"
#include "support/intake_record.h"

namespace {

const cv::Size kPhoto(6000, 4000);
const cv::Size kImported(448, 296);  // what the import makes of it
constexpr int kPhotos = 12;
const char* const kSources[] = {"coffee", "astronaut", "chelsea", "rocket"};
const char* const kVips = "/usr/bin/vips";

// Photograph k: a bundled one enlarged, with noise like a sensor's.
cv::Mat LargePhoto(int k) {
    const cv::Mat small = platform::LoadImage(
        std::string(QUENDA_SOURCE_DIR) + "/examples/photos/" + kSources[k % 4] + ".jpg",
        cv::IMREAD_COLOR);
    cv::Mat large;
    cv::resize(small, large, kPhoto, 0, 0, cv::INTER_CUBIC);
    cv::Mat noise(kPhoto, CV_16SC3);
    cv::theRNG().state = 1000 + k;
    cv::randn(noise, 0, 3);
    cv::Mat wide;
    large.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(large, CV_8UC3);
    return large;
}

// Mask k at the imported size: one smooth object placed by k, or many small
// ones (every fourth).
cv::Mat Mask(int k) {
    cv::Mat mask = cv::Mat::zeros(kImported, CV_8U);
    std::mt19937 rng(7 + k);
    if (k % 4 != 3) {
        const cv::Point centre(180 + 20 * (k % 5), 130 + 10 * (k % 3));
        cv::ellipse(mask, centre, cv::Size(110 + 8 * (k % 4), 90), 10 * k, 0, 360, 255, cv::FILLED);
        cv::circle(mask, centre + cv::Point(100, -60), 40 + k, 255, cv::FILLED);
        return mask;
    }
    for (int i = 0; i < 400; ++i)
        cv::circle(mask, cv::Point(rng() % kImported.width, rng() % kImported.height),
                   3 + rng() % 10, 255, cv::FILLED);
    return mask;
}

std::string Name(int k) { return "photo" + std::to_string(k); }

void Write(const std::string& path, const std::vector<unsigned char>& bytes) {
    if (!platform::WriteFileAtomically(path, bytes, false)) {
        std::printf("cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// The working directory: the photographs' records and the refined masks.
void MakeWorkingDirectory(const std::string& dir, const std::string& work) {
    for (const char* folder : {"", "/NormorlizedImages", "/RefinedReg", "/Cutouts"})
        platform::MakeDirectory(dir + folder);
    std::string text;
    for (int k = 0; k < kPhotos; ++k) {
        const IntakeRecord record{Name(k) + ".jpg", work + "/" + Name(k) + ".jpg", kPhoto,
                                  cv::Rect(cv::Point(0, 0), kPhoto), kImported};
        text += FormatIntakeRecord(record);
        platform::SaveImage(dir + "/RefinedReg/" + Name(k) + ".jpg", cv::Mat(kImported, CV_8UC3));
        platform::SaveImage(dir + "/RefinedReg/" + Name(k) + "M.jpg", Mask(k));
    }
    Write(dir + "/NormorlizedImages/Intake.csv",
          std::vector<unsigned char>(text.begin(), text.end()));
}

// The cut-outs as whole pictures, into outDir/<name>.png.
int WholePictures(const std::string& work, const std::string& dir, const std::string& outDir) {
    for (int k = 0; k < kPhotos; ++k) {
        cv::Mat cutout;
        {
            const cv::Mat photo =
                platform::LoadImage(work + "/" + Name(k) + ".jpg", cv::IMREAD_COLOR);
            const cv::Mat mask =
                platform::LoadImage(dir + "/RefinedReg/" + Name(k) + "M.jpg", cv::IMREAD_GRAYSCALE);
            const cv::Mat alpha =
                CutoutAlpha(photo, mask, cv::Rect(cv::Point(0, 0), kPhoto), EdgeMode::Guided);
            cutout = WithAlpha(photo, alpha);
        }
        std::vector<unsigned char> png;
        const std::string path = outDir + "/" + Name(k) + ".png";
        platform::EncodeImage(path, cutout, &png);
        cutout.release();
        Write(path, png);
    }
    return 0;
}

// Prints how many of the twelve pairs of cut-outs differ in a pixel.
int Compare(const std::string& a, const std::string& b, const std::string& bExtension) {
    int differing = 0;
    for (int k = 0; k < kPhotos; ++k) {
        const cv::Mat x = cv::imread(a + "/" + Name(k) + ".png", cv::IMREAD_UNCHANGED);
        const cv::Mat y = cv::imread(b + "/" + Name(k) + bExtension, cv::IMREAD_UNCHANGED);
        if (x.empty() || y.empty() || x.size() != y.size() || x.type() != y.type() ||
            cv::norm(x, y, cv::NORM_INF) != 0)
            ++differing;
    }
    std::printf("%d\n", differing);
    return 0;
}

// Size and encoding time of photograph 0's cut-out with each PNG row filter.
int Filters(const std::string& work, const std::string& dir) {
    const cv::Mat photo = platform::LoadImage(work + "/" + Name(0) + ".jpg", cv::IMREAD_COLOR);
    const cv::Mat mask =
        platform::LoadImage(dir + "/RefinedReg/" + Name(0) + "M.jpg", cv::IMREAD_GRAYSCALE);
    const cv::Mat alpha =
        CutoutAlpha(photo, mask, cv::Rect(cv::Point(0, 0), kPhoto), EdgeMode::Guided);
    const char* names[] = {"none", "sub", "up"};
    for (const PngFilter filter : {PngFilter::None, PngFilter::Sub, PngFilter::Up}) {
        CutoutOptions options;
        options.pngFilter = filter;
        const int64_t start = platform::RealTimeMilliseconds();
        CutoutEncoder encoder(kPhoto, options);
        encoder.AddRows(photo, alpha);
        encoder.Finish();
        std::printf("    PNG filter %-4s  %5.1f MB  %5lld ms (rows and compression)\n",
                    names[static_cast<int>(filter)], encoder.FileSize() / 1e6,
                    static_cast<long long>(platform::RealTimeMilliseconds() - start));
    }
    return 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The total size of the files of the folder that end in the extension.
double FolderMegabytes(const std::string& dir, const std::string& extension) {
    double total = 0;
    for (int k = 0; k < kPhotos; ++k) {
        std::vector<unsigned char> bytes;
        if (platform::ReadWholeFile(dir + "/" + Name(k) + extension, &bytes)) total += bytes.size();
    }
    return total / 1e6;
}

struct Contender {
    explicit Contender(std::string title) : name(std::move(title)) {}
    std::string name;
    std::vector<double> msPerPhoto;
    long peakKiB = 0;
    double megabytes = 0;
};

void Account(Contender& who, const std::vector<platform::ProgramUsage>& runs) {
    double ms = 0;
    for (const platform::ProgramUsage& run : runs) {
        ms += run.cpuMilliseconds;
        who.peakKiB = std::max(who.peakKiB, run.peakKiB);
    }
    who.msPerPhoto.push_back(ms / kPhotos);
}

platform::ProgramUsage Run(const std::string& program, const std::string& parameters) {
    std::fflush(stdout);
    return platform::WaitProgramUsage(platform::StartProgram(program, parameters));
}

void Clear(const std::string& dir) {
    for (const platform::FoundFile& file : platform::FindFiles(dir + "/*"))
        platform::RemoveFile(file.filePath);
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc == 4 && std::string(argv[1]) == "--photo") {
        std::vector<unsigned char> jpeg;
        cv::imencode(".jpg", LargePhoto(std::atoi(argv[3])), jpeg, {cv::IMWRITE_JPEG_QUALITY, 92});
        Write(argv[2], jpeg);
        return 0;
    }
    if (argc == 5 && std::string(argv[1]) == "--whole")
        return WholePictures(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::string(argv[1]) == "--compare") return Compare(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::string(argv[1]) == "--filters") return Filters(argv[2], argv[3]);

    const std::string work = argc > 1 && argv[1][0] != '\0' ? argv[1] : QUENDA_BENCH_DATA_DIR;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    platform::MakeDirectory(work);
    for (int k = 0; k < kPhotos; ++k) {
        const std::string photoPath = work + "/" + Name(k) + ".jpg";
        if (platform::PathExists(photoPath)) continue;
        // Made by a process of its own: the children's peak memory counts the
        // peak of this process too (the kernel carries it over when a child
        // started without copying it execs).
        std::printf("Making the photograph %s ...\n", photoPath.c_str());
        Run(argv[0], "--photo \"" + photoPath + "\" " + std::to_string(k));
    }
    const std::string dir = work + "/wk";
    MakeWorkingDirectory(dir, work);
    const std::string cutouts = dir + "/Cutouts", whole = work + "/whole", vips = work + "/vips";
    platform::MakeDirectory(whole);
    platform::MakeDirectory(vips);
    const bool haveVips = platform::PathExists(kVips);
    std::printf("%d photographs of %d x %d (%.1f megapixels), masks %d x %d; %d round(s)\n",
                kPhotos, kPhoto.width, kPhoto.height, kPhoto.area() / 1e6, kImported.width,
                kImported.height, rounds);

    const std::string cutter = std::string(QUENDA_PROGRAM_DIR) + "/Cutter";
    const struct {
        const char* name;
        const char* options;
        const char* extension;
    } variants[] = {{"Cutter (PNG)", "", ".png"},
                    {"Cutter -clear (PNG)", " -clear", ".png"},
                    {"Cutter -webp", " -webp", ".webp"},
                    {"Cutter -webp -clear", " -webp -clear", ".webp"}};
    std::vector<Contender> contenders;
    for (const auto& variant : variants) contenders.emplace_back(variant.name);
    contenders.emplace_back("whole pictures (PNG)");
    contenders.emplace_back("libvips (PNG)");
    const std::string other = argc > 3 ? argv[3] : "";
    contenders.emplace_back("other Cutter (PNG)");
    for (int round = 0; round < rounds; ++round) {
        for (size_t v = 0; v < 4; ++v) {
            Clear(cutouts);
            Account(contenders[v], {Run(cutter, "\"" + dir + "\"" + variants[v].options)});
            contenders[v].megabytes = FolderMegabytes(cutouts, variants[v].extension);
            if (v == 0) {
                Clear(whole);
                Account(contenders[4], {Run(argv[0], "--whole \"" + work + "\" \"" + dir + "\" \"" +
                                                         whole + "\"")});
                contenders[4].megabytes = FolderMegabytes(whole, ".png");
                // Exit status aside, the count is printed by the child.
                std::printf("cut-outs whose pixels differ from the whole pictures': ");
                Run(argv[0], "--compare \"" + whole + "\" \"" + cutouts + "\" .png");
            }
        }
        if (!other.empty()) {
            Clear(cutouts);
            Account(contenders[6], {Run(other, "\"" + dir + "\"")});
            contenders[6].megabytes = FolderMegabytes(cutouts, ".png");
            std::printf("other Cutter's cut-outs whose pixels differ from the whole pictures': ");
            Run(argv[0], "--compare \"" + whole + "\" \"" + cutouts + "\" .png");
        }
        if (!haveVips) continue;
        Clear(vips);
        std::vector<platform::ProgramUsage> runs;
        const std::string scaleX =
            std::to_string(static_cast<double>(kPhoto.width) / kImported.width);
        const std::string scaleY =
            std::to_string(static_cast<double>(kPhoto.height) / kImported.height);
        for (int k = 0; k < kPhotos; ++k) {
            const std::string big = vips + "/" + Name(k) + "M.v";
            runs.push_back(Run(kVips, "--vips-concurrency=1 resize \"" + dir + "/RefinedReg/" +
                                          Name(k) + "M.jpg\" \"" + big + "\" " + scaleX +
                                          " --vscale " + scaleY + " --kernel cubic"));
            runs.push_back(Run(kVips, "--vips-concurrency=1 bandjoin \"" + work + "/" + Name(k) +
                                          ".jpg " + big + "\" \"" + vips + "/" + Name(k) +
                                          ".png[compression=1,filter=sub]\""));
            platform::RemoveFile(big);
        }
        Account(contenders[5], runs);
        contenders[5].megabytes = FolderMegabytes(vips, ".png");
    }

    std::printf("\n%-22s %10s %10s %12s\n", "", "CPU/photo", "peak", "files");
    for (const Contender& who : contenders) {
        if (who.msPerPhoto.empty()) continue;
        std::printf("%-22s %7.0f ms %6.0f MiB %9.1f MB\n", who.name.c_str(), Median(who.msPerPhoto),
                    who.peakKiB / 1024.0, who.megabytes / kPhotos);
    }
    const double cutterMs = Median(contenders[0].msPerPhoto);
    std::printf("\nCutter / whole pictures: %.2f\n", cutterMs / Median(contenders[4].msPerPhoto));
    if (haveVips)
        std::printf("Cutter / libvips:        %.2f\n", cutterMs / Median(contenders[5].msPerPhoto));
    else
        std::printf("libvips: %s not found\n", kVips);
    if (!other.empty())
        std::printf("Cutter / other Cutter:   %.2f\n", cutterMs / Median(contenders[6].msPerPhoto));
    std::printf("\nPNG row filters, photograph 0:\n");
    Run(argv[0], "--filters \"" + work + "\" \"" + dir + "\"");
    return 0;
}
