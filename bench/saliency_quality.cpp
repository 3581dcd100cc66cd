// Quality of the object masks against ground truth, as users get them: the
// stage programs run over a working folder per set of photographs (Intaker,
// Saliencer, MaskMender, Cutter), and their outputs are compared with the
// truth. For each set and each output, the measures of the salient-object
// literature:
//   mean IoU   the intersection over union of output (at 128 of 255) and truth
//              (at one half), averaged over the photographs;
//   max F      the F-measure with beta^2 = 0.3 of the precision and recall
//              averaged over the photographs at each threshold of the output,
//              the largest over the thresholds 1 to 255 (for a binary mask the
//              F-measure at its one threshold);
//   MAE        the mean absolute difference of output and truth in [0, 1];
//   edge MAE   the same over the truth's edge: its soft pixels and those within
//              kEdgeReach pixels of where it crosses one half, where a soft
//              matte (fur, hair, stalks) shows against a binary mask;
//   usable     the photographs whose IoU reaches kUsableIoU.
// The outputs are the saliency map (Saliency\<base>.png), the seed
// (Regions\<base>M.jpg) and the refined mask (RefinedReg\<base>M.jpg), all at
// the pipeline's size (the imported picture's), and the cut-out's alpha
// (Cutouts\<base>.png), compared at the photograph's size where the truth has
// it (composites) and scaled to the pipeline's size where it does not
// (outlines). The seconds per photograph are each stage's wall time over the
// set, process start included: pin the benchmark to one core for them.
//
// A set is name=photoDir, the truth beside each photograph as <base>.alpha.png
// at its size (scripts/composites), or name=photoDir=outlinesDir, the truth
// hand-drawn outlines at the pipeline's size (bench/hand_outline.h). The
// working folders are workRoot\<name>; the import is kept from an earlier run.
//
//   saliency_quality [--from=Saliencer|MaskMender|Cutter] [--saliencer=ARGS]
//                    [--cutter=ARGS] [--each] workRoot set...
// --from keeps the outputs of the stages before that one as they lie, so that
// a choice made after them is measured alone; --saliencer and --cutter add
// arguments to those programs' command lines; --each prints a line per
// photograph.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/hand_outline.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/process.h"
#include "support/intake_record.h"
#include "support/work_folders.h"

namespace {

constexpr double kBetaSquared = 0.3;
constexpr int kEdgeReach = 2;

// The measures of one output over a set.
class Scores {
  public:
    // prediction8U in [0, 255], truth32F in [0, 1], one size.
    double Add(const cv::Mat& prediction8U, const cv::Mat& truth32F) {
        const cv::Mat object = truth32F >= 0.5;
        const cv::Mat predicted = prediction8U >= 128;
        const double either = cv::countNonZero(object | predicted);
        const double iou = either > 0 ? cv::countNonZero(object & predicted) / either : 1.0;
        cv::Mat prediction, difference;
        prediction8U.convertTo(prediction, CV_32F, 1.0 / 255);
        cv::absdiff(prediction, truth32F, difference);
        m_iouSum += iou;
        m_maeSum += cv::mean(difference)[0];
        const cv::Mat disc = cv::getStructuringElement(
            cv::MORPH_ELLIPSE, cv::Size(2 * kEdgeReach + 1, 2 * kEdgeReach + 1));
        cv::Mat grown, shrunk;
        cv::dilate(object, grown, disc);
        cv::erode(object, shrunk, disc);
        const cv::Mat edge = (grown & ~shrunk) | ((truth32F > 0) & (truth32F < 1));
        m_edgeSum += cv::countNonZero(edge) > 0 ? cv::mean(difference, edge)[0] : 0.0;
        m_usable += iou >= kUsableIoU;
        // Precision and recall at every threshold from the histograms of the
        // output over the object and over the rest.
        std::array<double, 256> onObject{}, offObject{};
        for (int y = 0; y < prediction8U.rows; ++y) {
            const unsigned char* p = prediction8U.ptr<unsigned char>(y);
            const unsigned char* o = object.ptr<unsigned char>(y);
            for (int x = 0; x < prediction8U.cols; ++x) (o[x] ? onObject : offObject)[p[x]] += 1;
        }
        double truePositive = 0, falsePositive = 0;
        const double objectArea = cv::countNonZero(object);
        for (int t = 255; t >= 1; --t) {
            truePositive += onObject[t];
            falsePositive += offObject[t];
            const double selected = truePositive + falsePositive;
            m_precision[t] += selected > 0 ? truePositive / selected : 0.0;
            m_recall[t] += objectArea > 0 ? truePositive / objectArea : 1.0;
        }
        ++m_count;
        return iou;
    }

    std::string Row(const char* name, double secondsPerPhoto) const {
        double bestF = 0;
        for (int t = 1; t < 256; ++t) {
            const double p = m_precision[t] / m_count, r = m_recall[t] / m_count;
            if (p + r > 0)
                bestF = std::max(bestF, (1 + kBetaSquared) * p * r / (kBetaSquared * p + r));
        }
        return cv::format("  %-10s %8.3f %8.3f %8.3f %8.3f %5d/%-3d %8.3f\n", name,
                          m_iouSum / m_count, bestF, m_maeSum / m_count, m_edgeSum / m_count,
                          m_usable, m_count, secondsPerPhoto);
    }

    int Count() const { return m_count; }

  private:
    int m_count = 0, m_usable = 0;
    double m_iouSum = 0, m_maeSum = 0, m_edgeSum = 0;
    std::array<double, 256> m_precision{}, m_recall{};
};

struct Options {
    std::string from = "Saliencer", saliencerArgs, cutterArgs;
    bool each = false;
};

double Run(const std::string& program, const std::string& parameters) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    platform::WaitProgram(
        platform::StartProgram(std::string(QUENDA_PROGRAM_DIR) + "/" + program, parameters));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Empty(const std::string& wkDir, const char* folder) {
    for (const platform::FoundFile& found :
         platform::FindFiles(work_folders::In(wkDir, folder, "*")))
        platform::RemoveFile(found.filePath);
}

cv::Mat LoadGrey(const std::string& path, cv::Size size) {
    cv::Mat image = platform::LoadImage(path, cv::IMREAD_GRAYSCALE);
    if (image.empty()) return cv::Mat::zeros(size, CV_8U);  // a missing output selects nothing
    if (image.size() != size) cv::resize(image, image, size, 0, 0, cv::INTER_LINEAR);
    return image;
}

// The alpha channel of a cut-out at the photograph's size; zero when missing.
cv::Mat LoadAlpha(const std::string& path, cv::Size size) {
    const cv::Mat cutout = platform::LoadImage(path, cv::IMREAD_UNCHANGED);
    if (cutout.empty() || cutout.channels() != 4 || cutout.size() != size)
        return cv::Mat::zeros(size, CV_8U);
    cv::Mat alpha;
    cv::extractChannel(cutout, alpha, 3);
    return alpha;
}

// The set's table is appended to report, printed once every program has run,
// apart from what the programs print.
int MeasureSet(const std::string& workRoot, const std::string& setText, const Options& options,
               std::string& report) {
    const size_t firstCut = setText.find('='), secondCut = setText.find('=', firstCut + 1);
    if (firstCut == std::string::npos) {
        std::printf("A set is name=photoDir or name=photoDir=outlinesDir, not %s\n",
                    setText.c_str());
        return 1;
    }
    const std::string name = setText.substr(0, firstCut);
    const std::string photoDir = setText.substr(firstCut + 1, secondCut - firstCut - 1);
    const std::string outlines =
        secondCut == std::string::npos ? "" : setText.substr(secondCut + 1);
    const std::string wkDir = workRoot + "\\" + name;
    const std::string recordPath =
        work_folders::In(wkDir, work_folders::kImages, kIntakeRecordFile);
    platform::MakeDirectory(workRoot);
    platform::MakeDirectory(wkDir);
    if (!platform::PathExists(recordPath))
        Run("Intaker", "\"" + photoDir + "\\*.jpg\" \"" +
                           work_folders::In(wkDir, work_folders::kImages) + "\"");
    const std::vector<IntakeRecord> records = ReadIntakeRecords(recordPath);
    if (records.empty()) {
        std::printf("%s: no photographs imported from %s\n", name.c_str(), photoDir.c_str());
        return 1;
    }
    const std::string quotedWk = "\"" + wkDir + "\"";
    double seconds[3] = {0, 0, 0};
    const int from = options.from == "Cutter" ? 2 : options.from == "MaskMender" ? 1 : 0;
    if (from <= 0) {
        Empty(wkDir, work_folders::kSaliency);
        Empty(wkDir, work_folders::kRegions);
        seconds[0] = Run("Saliencer", "*.jpg " + quotedWk + " " + options.saliencerArgs);
    }
    if (from <= 1) {
        Empty(wkDir, work_folders::kRefined);
        seconds[1] = Run("MaskMender", quotedWk);
    }
    Empty(wkDir, work_folders::kCutouts);
    seconds[2] = Run("Cutter", quotedWk + " " + options.cutterArgs);

    Scores map, seed, refined, alpha;
    if (options.each)
        report += cv::format("%s, IoU per photograph\n  %-34s %6s %6s %7s %6s\n", name.c_str(),
                             "photograph", "map", "seed", "refined", "alpha");
    for (const IntakeRecord& record : records) {
        const std::string base = record.outputName.substr(0, record.outputName.rfind('.'));
        const cv::Size size = record.outputSize;
        // The truth at the pipeline's size, and at the photograph's where it has it.
        cv::Mat truth, fullTruth;
        if (outlines.empty()) {
            const cv::Mat alpha8 =
                platform::LoadImage(photoDir + "\\" + base + ".alpha.png", cv::IMREAD_GRAYSCALE);
            if (alpha8.size() != record.photoSize) {
                std::printf("%s: no true alpha of %s's size\n", name.c_str(), base.c_str());
                return 1;
            }
            alpha8.convertTo(fullTruth, CV_32F, 1.0 / 255);
            cv::resize(fullTruth(record.keptBox), truth, size, 0, 0, cv::INTER_AREA);
        } else {
            cv::Mat object;
            if (!DrawOutline(outlines + "/" + base + ".txt", size, object)) continue;
            object.convertTo(truth, CV_32F, 1.0 / 255);
        }
        const double iouMap = map.Add(
            LoadGrey(work_folders::In(wkDir, work_folders::kSaliency, base + ".png"), size), truth);
        const std::string maskName = base + work_folders::kMaskSuffix;
        const double iouSeed = seed.Add(
            LoadGrey(work_folders::In(wkDir, work_folders::kRegions, maskName), size), truth);
        const double iouRefined = refined.Add(
            LoadGrey(work_folders::In(wkDir, work_folders::kRefined, maskName), size), truth);
        cv::Mat cutAlpha = LoadAlpha(work_folders::In(wkDir, work_folders::kCutouts, base + ".png"),
                                     record.photoSize);
        double iouAlpha = 0;
        if (fullTruth.empty()) {
            cv::resize(cutAlpha(record.keptBox), cutAlpha, size, 0, 0, cv::INTER_AREA);
            iouAlpha = alpha.Add(cutAlpha, truth);
        } else {
            iouAlpha = alpha.Add(cutAlpha, fullTruth);
        }
        if (options.each)
            report += cv::format("  %-34s %6.3f %6.3f %7.3f %6.3f\n", base.c_str(), iouMap, iouSeed,
                                 iouRefined, iouAlpha);
    }
    if (map.Count() == 0) {
        std::printf("%s: no photograph has its truth\n", name.c_str());
        return 1;
    }
    const double photos = map.Count();
    report += cv::format("%s: %d photographs (usable: IoU at least %.2f)\n", name.c_str(),
                         map.Count(), kUsableIoU);
    report += cv::format("  %-10s %8s %8s %8s %8s %9s %8s\n", "output", "mean IoU", "max F", "MAE",
                         "edge MAE", "usable", "s/photo");
    report += map.Row("map", seconds[0] / photos) + seed.Row("seed", seconds[0] / photos) +
              refined.Row("refined", seconds[1] / photos) +
              alpha.Row("cut-out", seconds[2] / photos);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    Options options;
    int next = 1;
    for (; next < argc && std::string(argv[next]).rfind("--", 0) == 0; ++next) {
        const std::string option = argv[next];
        const std::string value = option.substr(option.find('=') + 1);
        if (option.rfind("--from=", 0) == 0)
            options.from = value;
        else if (option.rfind("--saliencer=", 0) == 0)
            options.saliencerArgs = value;
        else if (option.rfind("--cutter=", 0) == 0)
            options.cutterArgs = value;
        else if (option == "--each")
            options.each = true;
        else
            next = argc;  // an unknown option: the usage
    }
    if (argc - next < 2) {
        std::printf(
            "Usage: saliency_quality [--from=Saliencer|MaskMender|Cutter] [--saliencer=ARGS]\n"
            "                        [--cutter=ARGS] [--each] workRoot "
            "name=photoDir[=outlines]...\n");
        return 1;
    }
    int status = 0;
    std::string report;
    for (int i = next + 1; i < argc; ++i)
        status |= MeasureSet(argv[next], argv[i], options, report);
    std::printf("\n%s", report.c_str());
    return status;
}
