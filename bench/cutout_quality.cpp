// Edge quality of the cut-outs: composites made from the bundled photographs
// (a smooth shape cut from one photograph laid over another, at the second's
// full size, its edge antialiased), the pipeline run on them as the driver runs
// it (Intaker, Saliencer, MaskMender, Cutter), and the mean absolute error of
// the alpha against the true shape: the Cutter's (bicubic, then the guided
// filter with the photograph as guide) and plain bicubic upscaling of the same
// refined mask. Errors are in alpha units (0 to 1), over the whole photograph
// and over the band within a few pixels of the true edge, where the two differ.
//
// The same composites are made a second time at four times the size (the
// photographs enlarged), where the mask is scaled up some ten times, as from a
// camera's photograph.
//
//   cutout_quality [workFolder]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "cutout/cut_out.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/process.h"
#include "support/intake_record.h"

namespace {

constexpr int kSupersample = 4;

// A smooth closed shape over the frame, antialiased: alpha in [0, 1] (CV_32F).
cv::Mat SmoothShape(cv::Size size, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    const double phase1 = 6.3 * u(rng), phase2 = 6.3 * u(rng), phase3 = 6.3 * u(rng);
    const cv::Point2d centre(size.width * (0.4 + 0.2 * u(rng)), size.height * (0.4 + 0.2 * u(rng)));
    const double radius = 0.3 * std::min(size.width, size.height);
    std::vector<cv::Point> outline;
    for (int i = 0; i < 720; ++i) {
        const double t = i * CV_PI / 360;
        const double r =
            radius * (1 + 0.18 * std::sin(2 * t + phase1) + 0.1 * std::sin(3 * t + phase2) +
                      0.05 * std::sin(5 * t + phase3));
        outline.emplace_back(cvRound((centre.x + 1.3 * r * std::cos(t)) * kSupersample),
                             cvRound((centre.y + r * std::sin(t)) * kSupersample));
    }
    cv::Mat fine = cv::Mat::zeros(size * kSupersample, CV_8U);
    cv::fillPoly(fine, std::vector<std::vector<cv::Point>>{outline}, 255);
    cv::Mat alpha;
    fine.convertTo(fine, CV_32F, 1.0 / 255);
    cv::resize(fine, alpha, size, 0, 0, cv::INTER_AREA);
    return alpha;
}

cv::Mat Load(const std::string& path, int flags) {
    const cv::Mat image = platform::LoadImage(path, flags);
    if (image.empty()) {
        std::printf("cannot load %s\n", path.c_str());
        std::exit(1);
    }
    return image;
}

void Run(const std::string& program, const std::string& parameters) {
    std::fflush(stdout);
    platform::WaitProgram(
        platform::StartProgram(std::string(QUENDA_PROGRAM_DIR) + "/" + program, parameters));
}

// Mean absolute error over the pixels the mask selects (all when empty).
double Mae(const cv::Mat& alpha8U, const cv::Mat& truth32F, const cv::Mat& where) {
    cv::Mat alpha, difference;
    alpha8U.convertTo(alpha, CV_32F, 1.0 / 255);
    cv::absdiff(alpha, truth32F, difference);
    return cv::mean(difference, where)[0];
}

// Errors of the guided and the bicubic alpha, over the photograph and the band.
struct Errors {
    double guidedAll = 0, bicubicAll = 0, guidedBand = 0, bicubicBand = 0;

    void Add(const Errors& e) {
        guidedAll += e.guidedAll;
        bicubicAll += e.bicubicAll;
        guidedBand += e.guidedBand;
        bicubicBand += e.bicubicBand;
    }
};

Errors Measure(const cv::Mat& photo, const cv::Mat& mask, const cv::Rect& box, const cv::Mat& truth,
               const cv::Mat& band) {
    Errors e;
    const cv::Mat guided = CutoutAlpha(photo, mask, box, EdgeMode::Guided);
    const cv::Mat bicubic = CutoutAlpha(photo, mask, box, EdgeMode::Bicubic);
    e.guidedAll = Mae(guided, truth, cv::Mat());
    e.bicubicAll = Mae(bicubic, truth, cv::Mat());
    e.guidedBand = Mae(guided, truth, band);
    e.bicubicBand = Mae(bicubic, truth, band);
    return e;
}

void PrintRow(const char* name, const char* scale, const Errors& e) {
    std::printf("  %-22s %6s %8.4f %8.4f %8.4f %8.4f\n", name, scale, e.guidedAll, e.bicubicAll,
                e.guidedBand, e.bicubicBand);
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    const std::string work = argc > 1 ? argv[1] : QUENDA_BENCH_DATA_DIR;
    const std::vector<std::string> names = {"astronaut", "chelsea", "coffee", "rocket"};
    std::vector<cv::Mat> photos;
    for (const std::string& name : names)
        photos.push_back(Load(std::string(QUENDA_SOURCE_DIR) + "/examples/photos/" + name + ".jpg",
                              cv::IMREAD_COLOR));

    for (const int enlarge : {1, 4}) {
        const std::string dir = work + "\\x" + std::to_string(enlarge);
        const std::string photoDir = dir + "\\photos", wkDir = dir + "\\work",
                          truthDir = dir + "\\truth";
        for (const std::string& folder : {work, dir, photoDir, wkDir, truthDir})
            platform::MakeDirectory(folder);
        // Every ordered pair: the shape cut from the first, laid over the second.
        struct Composite {
            std::string base;
            cv::Mat truth;
        };
        std::vector<Composite> composites;
        unsigned seed = 1;
        for (size_t over = 0; over < photos.size(); ++over) {
            for (size_t from = 0; from < photos.size(); ++from) {
                if (from == over) continue;
                cv::Mat background, foreground;
                cv::resize(photos[over], background, photos[over].size() * enlarge, 0, 0,
                           cv::INTER_CUBIC);
                cv::resize(photos[from], foreground, background.size(), 0, 0, cv::INTER_AREA);
                const cv::Mat alpha = SmoothShape(background.size(), seed++);
                cv::Mat alpha3, composite;
                cv::merge(std::vector<cv::Mat>{alpha, alpha, alpha}, alpha3);
                cv::Mat fg, bg;
                foreground.convertTo(fg, CV_32FC3);
                background.convertTo(bg, CV_32FC3);
                cv::Mat blend = fg.mul(alpha3) + bg.mul(cv::Scalar::all(1) - alpha3);
                blend.convertTo(composite, CV_8UC3);
                const std::string base = names[from] + "-on-" + names[over];
                platform::SaveImage(photoDir + "\\" + base + ".jpg", composite);
                cv::Mat truth8;
                alpha.convertTo(truth8, CV_8U, 255.0);
                platform::SaveImage(truthDir + "\\" + base + ".png", truth8);
                composites.push_back({base, alpha});
            }
        }
        Run("Intaker", "\"" + photoDir + "\\*.jpg\" \"" + wkDir + "\\NormorlizedImages\"");
        Run("Saliencer", "*.jpg \"" + wkDir + "\"");
        Run("MaskMender", "\"" + wkDir + "\"");
        Run("Cutter", "\"" + wkDir + "\"");

        std::vector<unsigned char> text;
        platform::ReadWholeFile(wkDir + "\\NormorlizedImages\\" + kIntakeRecordFile, &text);
        const std::vector<IntakeRecord> records =
            ParseIntakeRecords(std::string(text.begin(), text.end()));
        // Two masks per composite: the pipeline's refined mask, and the true
        // shape scaled down to the imported size (what a perfect refinement would
        // give), which shows the upscaling alone.
        Errors sum[2];
        int count = 0;
        std::printf(
            "\nat %dx the bundled photographs' size (mean absolute alpha error; the\n"
            "band: within 2 * scale + 2 pixels of the true edge)\n",
            enlarge);
        std::printf("  %-22s %6s %8s %8s %8s %8s\n", "composite", "scale", "guided", "bicubic",
                    "band gd.", "band bc.");
        for (const Composite& c : composites) {
            const IntakeRecord* record = FindIntakeRecord(records, c.base + ".jpg");
            if (record == nullptr) continue;
            const cv::Mat photo = Load(record->photoPath, cv::IMREAD_COLOR);
            const cv::Mat refined =
                Load(wkDir + "\\RefinedReg\\" + c.base + "M.jpg", cv::IMREAD_GRAYSCALE);
            const double scale = static_cast<double>(record->keptBox.width) / refined.cols;
            cv::Mat inside, grown, shrunk;
            cv::compare(c.truth, 0.5, inside, cv::CMP_GE);
            const int reach = static_cast<int>(std::ceil(2 * scale)) + 2;
            const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE,
                                                           cv::Size(2 * reach + 1, 2 * reach + 1));
            cv::dilate(inside, grown, disc);
            cv::erode(inside, shrunk, disc);
            const cv::Mat band = grown & ~shrunk;
            cv::Mat ideal;
            cv::resize(inside(record->keptBox), ideal, refined.size(), 0, 0, cv::INTER_AREA);
            cv::compare(ideal, 128, ideal, cv::CMP_GE);
            const Errors pipeline = Measure(photo, refined, record->keptBox, c.truth, band);
            const Errors perfect = Measure(photo, ideal, record->keptBox, c.truth, band);
            const std::string scaleText = cv::format("%.2f", scale);
            PrintRow(c.base.c_str(), scaleText.c_str(), pipeline);
            PrintRow("  true shape's mask", "", perfect);
            sum[0].Add(pipeline);
            sum[1].Add(perfect);
            ++count;
        }
        if (count == 0) continue;
        for (int k = 0; k < 2; ++k) {
            Errors mean = sum[k];
            for (double* v :
                 {&mean.guidedAll, &mean.bicubicAll, &mean.guidedBand, &mean.bicubicBand})
                *v /= count;
            PrintRow(k == 0 ? "mean, refined masks" : "mean, true shapes' masks", "", mean);
            std::printf("  %-22s guided / bicubic: whole %.3f, band %.3f\n", "",
                        mean.guidedAll / mean.bicubicAll, mean.guidedBand / mean.bicubicBand);
        }
    }
    return 0;
}
