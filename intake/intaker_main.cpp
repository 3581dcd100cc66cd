// Intaker: imports photographs into a destination folder (see ImageNormalize).
#include <cstdio>
#include <cstdlib>

#include "intake/image_normalize.h"
#include "platform/image_file.h"
#include "support/program_info.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    const program_info::Asked asked = program_info::AskedFor(argc, argv, "Intaker");
    if (asked == program_info::Asked::Version) return 0;
    if (argc < 3 || asked == program_info::Asked::Help) {
        std::printf("************************* Intaker Usage *************************\n");
        std::printf("Intaker.exe inImgsN dstDir [minLen]\n");
        std::printf("\t inImgsN: input images.\n");
        std::printf("\t dstDir: output images.\n");
        std::printf("\t minLen: the size of destination images. default = 300\n");
        std::printf("*********************************************************************\n");
        return program_info::UsageStatus(asked);
    }
    // A length is taken only from exactly three arguments; more fall back to 300.
    const int minLen = argc == 4 ? std::atoi(argv[3]) : 300;
    ImageNormalize::NormalizeImages(argv[1], argv[2], minLen);
    return 0;
}
