// Intaker: imports photographs into a destination folder (see ImageNormalize).
#include <cstdio>
#include <cstdlib>

#include "intake/image_normalize.h"
#include "platform/image_file.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    if (argc < 3) {
        std::printf("************************* Intaker Usage *************************\n");
        std::printf("Intaker.exe inImgsN dstDir [minLen]\n");
        std::printf("\t inImgsN: input images.\n");
        std::printf("\t dstDir: output images.\n");
        std::printf("\t minLen: the size of destination images. default = 300\n");
        std::printf("*********************************************************************\n");
        return 1;
    }
    // A length is taken only from exactly three arguments; more fall back to 300.
    const int minLen = argc == 4 ? std::atoi(argv[3]) : 300;
    ImageNormalize::NormalizeImages(argv[1], argv[2], minLen);
    return 0;
}
