// Batchor: runs Quenda once for each section of a numbered list, one run after
// the other, and logs the minutes each run took. All files are named relative
// to the current folder; every run appends to the same Quenda log.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/image_file.h"
#include "support/kp_comand.h"
#include "support/kp_log.h"
#include "support/kp_setting.h"
#include "support/program_info.h"

int main(int argc, char** argv) {
    const program_info::Asked asked = program_info::AskedFor(argc, argv, "Batchor");
    if (asked == program_info::Asked::Version) return 0;
    if (asked == program_info::Asked::Help) {
        std::printf("Usage: Batchor\n");
        std::printf(
            "    runs Quenda for the sections listed in Batchor.ini, in the current folder\n");
        return 0;
    }
    platform::PrepareImageLibrary();
    const KpSetting setting("Batchor.ini");
    KpLog log("Batchor.log", false);
    const std::string quendaSetting = setting.GetText("QuendaSetting");

    // End is read again on every pass.
    for (int index = setting.GetInt("Start"); index < setting.GetInt("End"); ++index) {
        const int64_t startTime = platform::RealTimeMilliseconds();
        const std::string section = setting.GetText(FormatText("Section%d", index));
        log.LogLine("Start processing the %dth section: %s\n", index, section.c_str());
        const std::string parameters = FormatWhole("\"%s\" \"%s\" \"%s\"", quendaSetting.c_str(),
                                                   "ZLogBatchor.txt", section.c_str());
        std::printf("Quenda.exe %s\n", parameters.c_str());
        KpComand::RunProgram("Quenda.exe", parameters.c_str(), true);
        const int64_t endTime = platform::RealTimeMilliseconds();
        const double minutes = static_cast<double>(endTime - startTime) / 60000.0;
        log.LogLine("Using %g minutes to process section %s\n", minutes, section.c_str());
    }
    return 0;
}
