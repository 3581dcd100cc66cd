// Quenda setFileName logFileName [section]: runs the switched-on stages of one
// settings section over a working directory (see pipeline_driver.h).
#include <cstdio>

#include "pipeline/pipeline_driver.h"
#include "platform/image_file.h"
#include "support/kp_log.h"
#include "support/kp_setting.h"
#include "support/program_info.h"

int main(int argc, char** argv) {
    platform::PrepareImageLibrary();
    const program_info::Asked asked = program_info::AskedFor(argc, argv, "Quenda");
    if (asked == program_info::Asked::Version) return 0;
    if (argc < 3 || asked == program_info::Asked::Help) {
        std::printf("************************* Quenda Usage *************************\n");
        std::printf("Quenda setFileName logFileName [section]\n");
        std::printf("    setFileName:   Setting file name\n");
        std::printf("    logFileName:   Log file name\n");
        std::printf("\tsection: section name for log file\n");
        std::printf("Example:\n");
        std::printf("  Quenda set.ini log.txt\n");
        std::printf("*********************************************************************\n");
        return program_info::UsageStatus(asked);
    }
    KpLog log(argv[2], true);
    const KpSetting setting = argc > 3 ? KpSetting(argv[1], argv[3]) : KpSetting(argv[1]);
    return RunPipeline(setting, log, argv[1]);
}
