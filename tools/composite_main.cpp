// Composite objectsFile backgroundsFile outDir [count]: photographs with an
// exact alpha, for measuring cut-outs against ground truth. Each composite is
// one cut-out object (a photograph with its alpha channel) laid over a crop of
// a background photograph, at a varied size and place: mostly inside the
// frame, some flush with a side, some cut off by one. The list files hold one
// picture per line, "name path [heldout]"; composite i goes into
// outDir/heldout when i % 3 == 2, made of held-out objects and backgrounds
// only, and into outDir/tuned otherwise, made of the rest. Each is written as
// <name>.jpg (as every program saves a JPEG) with its true alpha beside it as <name>.alpha.png,
// the alpha with which it was blended. The random choices come from a fixed
// seed, so the same lists give the same composites.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/image_file.h"
#include "support/stage_walk.h"

namespace {

struct Source {
    std::string name, path;
    bool heldOut = false;
};

std::vector<Source> ReadList(const std::string& path) {
    std::vector<Source> sources;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line.substr(0, line.find('#')));
        Source s;
        std::string mark;
        if (!(fields >> s.name >> s.path)) continue;
        s.heldOut = (fields >> mark) && mark == "heldout";
        sources.push_back(s);
    }
    return sources;
}

// The object's colour premultiplied by its alpha and the alpha (CV_32FC3 and
// CV_32F, in [0, 1]), cropped to where the alpha is not 0; empty when the file
// has no alpha channel.
bool LoadObject(const std::string& path, cv::Mat& premultiplied, cv::Mat& alpha) {
    cv::Mat image = platform::LoadImage(path, cv::IMREAD_UNCHANGED);
    if (image.empty() || image.channels() != 4) return false;
    const double unit = image.depth() == CV_16U ? 1.0 / 65535 : 1.0 / 255;
    cv::Mat planes[4];
    cv::split(image, planes);
    cv::Mat alpha8;
    planes[3].convertTo(alpha8, CV_8U, image.depth() == CV_16U ? 1.0 / 257 : 1.0);
    const cv::Rect box = cv::boundingRect(alpha8 > 0);
    if (box.empty()) return false;
    planes[3](box).convertTo(alpha, CV_32F, unit);
    std::vector<cv::Mat> colour(3);
    for (int c = 0; c < 3; ++c) {
        planes[c](box).convertTo(colour[c], CV_32F, unit);
        colour[c] = colour[c].mul(alpha);
    }
    cv::merge(colour, premultiplied);
    return true;
}

struct Layout {
    double scale;
    cv::Point topLeft;
};

// Where the object of size object goes in a frame of size frame: its area a
// share of the frame's between 6 and 50 percent (less where it would not fit),
// then placed inside (six in ten), flush with a side (two in ten) or cut off by
// a side by 10 to 35 percent of its extent (two in ten).
Layout Place(cv::Size object, cv::Size frame, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    const double share = 0.06 + 0.44 * u(rng);
    double scale = std::sqrt(share * frame.area() / object.area());
    scale =
        std::min({scale, 0.95 * frame.width / object.width, 0.95 * frame.height / object.height});
    const cv::Size size(std::max(1, cvRound(object.width * scale)),
                        std::max(1, cvRound(object.height * scale)));
    const int freeX = frame.width - size.width, freeY = frame.height - size.height;
    cv::Point at(cvRound(freeX * u(rng)), cvRound(freeY * u(rng)));
    const double how = u(rng);
    if (how >= 0.6) {
        const int side = static_cast<int>(4 * u(rng)) % 4;
        const double out = how >= 0.8 ? 0.10 + 0.25 * u(rng) : 0.0;
        const int outX = cvRound(out * size.width), outY = cvRound(out * size.height);
        if (side == 0) at.x = -outX;
        if (side == 1) at.x = freeX + outX;
        if (side == 2) at.y = -outY;
        if (side == 3) at.y = freeY + outY;
    }
    return {scale, at};
}

// A crop of the background with the frame's aspect, 60 to 100 percent of the
// largest that fits, scaled to the frame.
cv::Mat BackgroundCrop(const cv::Mat& background, cv::Size frame, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    const double fit = std::min(static_cast<double>(background.cols) / frame.width,
                                static_cast<double>(background.rows) / frame.height);
    const double zoom = fit * (0.6 + 0.4 * u(rng));
    const cv::Size crop(std::min(background.cols, cvRound(frame.width * zoom)),
                        std::min(background.rows, cvRound(frame.height * zoom)));
    const cv::Rect box(cvRound((background.cols - crop.width) * u(rng)),
                       cvRound((background.rows - crop.height) * u(rng)), crop.width, crop.height);
    cv::Mat scaled;
    cv::resize(background(box), scaled, frame, 0, 0, cv::INTER_AREA);
    if (u(rng) < 0.5) cv::flip(scaled, scaled, 1);
    return scaled;
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc != 4 && argc != 5) {
        std::printf("Usage: Composite objectsFile backgroundsFile outDir [count]\n");
        return 1;
    }
    return stages::GuardedMain("Composite", [&] {
        const std::vector<Source> objects = ReadList(argv[1]), backgrounds = ReadList(argv[2]);
        const std::string outDir = argv[3];
        const int count = argc == 5 ? std::atoi(argv[4]) : 150;
        std::vector<const Source*> pool[2][2];  // [held out][object, background]
        for (const Source& s : objects) pool[s.heldOut][0].push_back(&s);
        for (const Source& s : backgrounds) pool[s.heldOut][1].push_back(&s);
        for (const auto& part : pool)
            if (part[0].empty() || part[1].empty()) {
                stages::ReportProblem("Both lists need held-out and tuned pictures\n");
                return 1;
            }
        for (const char* part : {"", "/tuned", "/heldout"}) platform::MakeDirectory(outDir + part);
        std::mt19937 rng(20270104);
        std::uniform_real_distribution<double> u(0, 1);
        int made = 0;
        for (int i = 0; i < count; ++i) {
            const bool heldOut = i % 3 == 2;
            const auto pick = [&](const std::vector<const Source*>& from) {
                return from[static_cast<size_t>(u(rng) * from.size()) % from.size()];
            };
            const Source* object = pick(pool[heldOut][0]);
            const Source* background = pick(pool[heldOut][1]);
            const cv::Size frame = u(rng) < 0.75 ? cv::Size(640, 480) : cv::Size(480, 640);
            cv::Mat premultiplied, alpha;
            const cv::Mat scene = platform::LoadImage(background->path, cv::IMREAD_COLOR);
            if (scene.empty() || !LoadObject(object->path, premultiplied, alpha)) {
                stages::ReportProblem("Can't load %s or %s with its alpha\n",
                                      background->path.c_str(), object->path.c_str());
                continue;
            }
            cv::Mat canvas;
            BackgroundCrop(scene, frame, rng).convertTo(canvas, CV_32FC3, 1.0 / 255);
            const Layout layout = Place(alpha.size(), frame, rng);
            if (u(rng) < 0.5) {
                cv::flip(premultiplied, premultiplied, 1);
                cv::flip(alpha, alpha, 1);
            }
            const cv::Size size(std::max(1, cvRound(alpha.cols * layout.scale)),
                                std::max(1, cvRound(alpha.rows * layout.scale)));
            const int interpolation = layout.scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR;
            cv::resize(premultiplied, premultiplied, size, 0, 0, interpolation);
            cv::resize(alpha, alpha, size, 0, 0, interpolation);
            // The part of the object inside the frame.
            const cv::Rect placed(layout.topLeft, size);
            const cv::Rect inside = placed & cv::Rect(cv::Point(0, 0), frame);
            cv::Mat truth = cv::Mat::zeros(frame, CV_32F);
            const cv::Rect from(inside.tl() - placed.tl(), inside.size());
            const cv::Mat a = alpha(from), fg = premultiplied(from);
            cv::Mat a3, region = canvas(inside);
            cv::merge(std::vector<cv::Mat>{a, a, a}, a3);
            const cv::Mat blended = fg + region.mul(cv::Scalar::all(1) - a3);
            blended.copyTo(region);
            a.copyTo(truth(inside));
            cv::Mat photo8, truth8;
            canvas.convertTo(photo8, CV_8UC3, 255);
            truth.convertTo(truth8, CV_8U, 255);
            char base[160];
            std::snprintf(base, sizeof base, "%s/%s/c%03d-%s-%s", outDir.c_str(),
                          heldOut ? "heldout" : "tuned", i, object->name.c_str(),
                          background->name.c_str());
            if (!platform::SaveImage(std::string(base) + ".jpg", photo8) ||
                !platform::SaveImage(std::string(base) + ".alpha.png", truth8)) {
                stages::ReportProblem("Can't save output file: %s.jpg\n", base);
                return 1;
            }
            ++made;
        }
        std::printf("%d composites in %s\n", made, outDir.c_str());
        return 0;
    });
}
