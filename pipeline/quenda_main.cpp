// Quenda setFileName logFileName [section]: runs the switched-on stages of one
// settings section over a working directory (see pipeline_driver.h).
#include <cstdio>

#include "pipeline/pipeline_driver.h"
#include "platform/image_file.h"
#include "support/kp_log.h"
#include "support/kp_setting.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    // argc counts the program name too, so both file names need at least 3. Leaving here comes
    // before the log object is constructed.
    if (argc < 3) {
        std::printf("************************* Quenda Usage *************************\n");
        std::printf("Quenda setFileName logFileName [section]\n");
        std::printf("    setFileName:   Setting file name\n");
        std::printf("    logFileName:   Log file name\n");
        std::printf("\tsection: section name for log file\n");
        std::printf("Example:\n");
        std::printf("  Quenda set.ini log.txt\n");
        std::printf("*********************************************************************\n");
        return 1;
    }
    KpLog log(argv[2], true);
    // With "Quenda set.ini log.txt night" argc is 4 and argv[3] is the section; with argc 3,
    // argv[3] is the null that ends the array.
    const KpSetting setting = argc > 3 ? KpSetting(argv[1], argv[3]) : KpSetting(argv[1]);
    // Status 1 therefore means either missing arguments or a section without a working directory.
    return RunPipeline(setting, log, argv[1]);
}
