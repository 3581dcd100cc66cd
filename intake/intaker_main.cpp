// Intaker: imports photographs into a destination folder (see ImageNormalize).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "intake/image_normalize.h"
#include "platform/image_file.h"
#include "support/program_info.h"

namespace {

constexpr char kMostMegapixels[] = "--max-megapixels=";

// The limit an option gives, in pixels; 0 when the text is no positive number.
unsigned long long MostPixels(const char* text) {
    char* end = nullptr;
    const double megapixels = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(megapixels > 0) || megapixels > 1e9) return 0;
    return static_cast<unsigned long long>(megapixels * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    // The limit on a photograph's pixels is an option anywhere on the line;
    // the other arguments keep their places.
    unsigned long long mostPixels = ImageNormalize::kMostPixels;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], kMostMegapixels, sizeof kMostMegapixels - 1) == 0) {
            mostPixels = MostPixels(argv[i] + sizeof kMostMegapixels - 1);
            if (mostPixels == 0) {
                std::fprintf(stderr, "Intaker: %s wants a positive number of megapixels\n",
                             argv[i]);
                return 1;
            }
            continue;
        }
        args.push_back(argv[i]);
    }
    const int count = static_cast<int>(args.size());
    const program_info::Asked asked = program_info::AskedFor(argc, argv, "Intaker");
    if (asked == program_info::Asked::Version) return 0;
    if (count < 3 || asked == program_info::Asked::Help) {
        std::printf("************************* Intaker Usage *************************\n");
        std::printf("Intaker.exe inImgsN dstDir [minLen]\n");
        std::printf("\t inImgsN: input images.\n");
        std::printf("\t dstDir: output images.\n");
        std::printf("\t minLen: the size of destination images. default = 300\n");
        std::printf("*********************************************************************\n");
        return program_info::UsageStatus(asked);
    }
    // A length is taken only from exactly three arguments; more fall back to 300.
    const int minLen = count == 4 ? std::atoi(args[3]) : 300;
    try {
        return ImageNormalize::NormalizeImages(args[1], args[2], minLen, mostPixels);
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "Intaker stopped by an unexpected error\n");
        return 1;
    }
}
