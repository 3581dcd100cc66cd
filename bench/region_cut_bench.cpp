// Seven refinement passes of the region cut against seven iterations of
// OpenCV's cv::grabCut on the same crop and starting mask, side by side, with a
// breakdown of where the region cut spends its time.
#include <chrono>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/image_file.h"
#include "segment/region_cut.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Seconds spent in each step of a region cut run. RunRegionCut adds to the fields and never resets
// them, so a fresh object is needed to time one run.
struct Phases {
    double setup = 0, initialise = 0, learn = 0, build = 0, flow = 0, update = 0;
    double Total() const { return setup + initialise + learn + build + flow + update; }
};

// The passes as the refinement runs them, without the early stop.
void RunRegionCut(const cv::Mat& colourView, cv::Mat& maskView, const cv::Mat& startMask,
                  Phases& phases) {
    // maskView already has the size and type of startMask, so the copy lands in the caller's
    // pixels without a new allocation. It undoes the previous repeat's result and happens before
    // the clock starts.
    startMask.copyTo(maskView);
    Clock::time_point t0 = Clock::now();
    const PixelGrid<Colour> colours = ColoursFromImage(colourView);
    RegionCut cut(colours);
    GridFromMask(maskView, cut.trimap, TrimapUndecided, TrimapBackground);
    GridFromMask(maskView, cut.labels, LabelRegion, LabelBackground);
    Clock::time_point t1 = Clock::now();
    phases.setup += Seconds(t0, t1);
    InitialiseModels(cut.backgroundModel, cut.foregroundModel, cut.componentMap, colours,
                     cut.labels);
    Clock::time_point t2 = Clock::now();
    phases.initialise += Seconds(t1, t2);
    for (int pass = 0; pass < 7; ++pass) {
        // Each step ends at the time stamp where the next begins, so no work in the pass falls
        // between two phases. Learning reads cut.labels as the previous pass left it, and the flow
        // needs the graph built just before.
        t0 = Clock::now();
        LearnModels(cut.backgroundModel, cut.foregroundModel, cut.componentMap, colours, cut.labels,
                    cut.colourIds, static_cast<uint32_t>(cut.costs.size()), cut.componentMemo);
        t1 = Clock::now();
        cut.BuildGraph();
        t2 = Clock::now();
        cut.graph->MaxFlow();
        const Clock::time_point t3 = Clock::now();
        cut.UpdateLabels();
        // The fill and the conversion to a mask are repeated in every pass, so their cost counts
        // seven times in the update phase.
        maskView.setTo(255);
        cut.LabelsToMask(maskView);
        const Clock::time_point t4 = Clock::now();
        phases.learn += Seconds(t0, t1);
        phases.build += Seconds(t1, t2);
        phases.flow += Seconds(t2, t3);
        phases.update += Seconds(t3, t4);
    }
}

double RunGrabCut(const cv::Mat& colourView, const cv::Mat& startMask, cv::Mat& result) {
    const Clock::time_point t0 = Clock::now();
    result.create(startMask.size(), CV_8UC1);
    result.setTo(cv::GC_BGD);
    // Pixels outside the starting mask stay GC_BGD, which grabCut treats as certain and never
    // changes. Only those inside can switch sides, so the result can shrink from the start but not
    // grow beyond it.
    result.setTo(cv::GC_PR_FGD, startMask);
    cv::Mat backgroundModel, foregroundModel;
    // With GC_INIT_WITH_MASK the empty rectangle is ignored and the labels in result are the
    // starting point. The 7 must match the number of passes in RunRegionCut for the times to be
    // comparable.
    cv::grabCut(colourView, result, cv::Rect(), backgroundModel, foregroundModel, 7,
                cv::GC_INIT_WITH_MASK);
    return Seconds(t0, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
    // "ours" skips cv::grabCut, for profiling the region cut alone.
    const bool oursOnly = argc > 1 && std::string(argv[1]) == "ours";
    // The refinement is single-threaded; cv::grabCut may use OpenCV's thread
    // pool unless it is limited to one thread ("threads" lets it use the pool).
    const bool grabCutThreads = argc > 1 && std::string(argv[1]) == "threads";
    if (!grabCutThreads) cv::setNumThreads(1);
    const char* names[] = {"astronaut.jpg", "chelsea.jpg", "coffee.jpg", "rocket.jpg"};
    const int repeats = 5;
    double oursTotal = 0, theirsTotal = 0;
    Phases all;
    std::printf("%-14s %9s %11s %11s %8s %8s\n", "image", "crop", "region cut", "grabCut", "ratio",
                "agree");
    for (const char* name : names) {
        const std::string path = std::string(QUENDA_SOURCE_DIR) + "/examples/photos/" + name;
        cv::Mat photo = platform::LoadImage(path, cv::IMREAD_COLOR);
        if (photo.empty()) {
            std::printf("%-14s cannot be loaded\n", name);
            continue;
        }
        // The size the import stage leaves: the shorter side 300 pixels.
        const double scale = 300.0 / std::min(photo.cols, photo.rows);
        cv::resize(photo, photo, cv::Size(), scale, scale, cv::INTER_CUBIC);
        // A rough region: an ellipse over the middle, in a padded crop box.
        cv::Mat mask(photo.size(), CV_8UC1, cv::Scalar(0));
        const cv::Point centre(photo.cols / 2, photo.rows / 2);
        const cv::Size axes(photo.cols / 4, photo.rows / 3);
        cv::ellipse(mask, centre, axes, 0, 0, 360, cv::Scalar(255), cv::FILLED);
        // The box reaches 12 pixels beyond the ellipse on each side, plus one for the centre
        // pixel. A 450x300 photo has centre (225, 150) and half-axes 112 and 100, giving a 249x225
        // box at (101, 38). The intersection keeps the box inside the image, as taking a view
        // requires.
        const cv::Rect box = cv::Rect(centre - cv::Point(axes) - cv::Point(12, 12),
                                      cv::Size(2 * axes.width + 25, 2 * axes.height + 25)) &
                             cv::Rect(0, 0, photo.cols, photo.rows);
        const cv::Mat colourView = photo(box);
        cv::Mat maskView = mask(box);
        // A deep copy is needed because maskView shares its pixels with mask and every region cut
        // run overwrites them.
        const cv::Mat startMask = maskView.clone();

        double ours = 1e9, theirs = 1e9;
        cv::Mat grabResult;
        for (int r = 0; r < repeats; ++r) {
            Phases phases;
            RunRegionCut(colourView, maskView, startMask, phases);
            if (phases.Total() < ours) ours = phases.Total();
            // Only the first repeat feeds the phase shares, so each loaded image counts once
            // there, while the times in the table are the best of five.
            if (r == 0) {
                all.setup += phases.setup, all.initialise += phases.initialise;
                all.learn += phases.learn, all.build += phases.build;
                all.flow += phases.flow, all.update += phases.update;
            }
            // With "ours" one grabCut run per image remains, since the ratio and the agreement
            // below need its time and its result.
            if (!oursOnly || r == 0) {
                theirs = std::min(theirs, RunGrabCut(colourView, startMask, grabResult));
            }
        }
        // GC_FGD (1) and GC_PR_FGD (3) are odd, the two background labels even, so the lowest bit
        // picks the foreground. The comparison yields 0 or 255, and maskView must use the same two
        // values to be compared pixel by pixel.
        const cv::Mat grabRegion = (grabResult & 1) != 0;
        const double agree =
            1.0 - cv::countNonZero(grabRegion != maskView) / static_cast<double>(box.area());
        std::printf("%-14s %4dx%-4d %9.1fms %9.1fms %7.2fx %7.1f%%\n", name, box.width, box.height,
                    1e3 * ours, 1e3 * theirs, theirs / ours, 100 * agree);
        oursTotal += ours;
        theirsTotal += theirs;
    }
    // A ratio of sums, so slow images weigh more: 20 and 30 ms against 10 and 30 ms gives 1.25,
    // not the mean ratio of 1.5.
    std::printf("overall: grabCut time / region cut time = %.2f\n", theirsTotal / oursTotal);
    const double total = all.Total();
    std::printf(
        "region cut share: setup %.0f%%, initialise %.0f%%, learn %.0f%%, build %.0f%%, "
        "max flow %.0f%%, labels %.0f%%\n",
        100 * all.setup / total, 100 * all.initialise / total, 100 * all.learn / total,
        100 * all.build / total, 100 * all.flow / total, 100 * all.update / total);
    return 0;
}
