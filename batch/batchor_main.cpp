// Batchor: runs Quenda once for each section of a numbered list, one run after
// the other, and logs the minutes each run took and how it ended. All files are
// named relative to the current folder; every run appends to the same Quenda
// log. Ends with status 1 when a run did not end with status 0, when End is
// missing (nothing can run), or when another Batchor works in this folder.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/image_file.h"
#include "platform/process_lock.h"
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
    // Taken before the log is emptied: a second batch in this folder would
    // empty the first one's log and run its sections a second time.
    platform::FolderLock lock(".Batchor.lock");
    switch (lock.Take()) {
        case platform::FolderLock::Result::Taken:
            break;
        case platform::FolderLock::Result::Held:
            std::fprintf(
                stderr,
                "Another Batchor works in this folder (%s; lock file %s); no section is run\n",
                lock.Holder().c_str(), lock.path().c_str());
            return 1;
        case platform::FolderLock::Result::Failed:
            std::fprintf(stderr, "Can't write the lock file %s; no section is run\n",
                         lock.path().c_str());
            return 1;
    }
    KpLog log("Batchor.log", false);
    const std::string quendaSetting = setting.GetText("QuendaSetting");
    // A double quote would split the parameter text of every Quenda run.
    if (quendaSetting.find('"') != std::string::npos) {
        log.LogError(
            "The value of QuendaSetting holds a double quote, which would split "
            "Quenda's command line; no section is run\n");
        return 1;
    }
    bool endMissing = false;
    for (const char* key : {"Start", "End"}) {
        if (setting.GetValue(key) != nullptr) continue;
        log.LogError("No %s in section %s of Batchor.ini\n", key, setting.SectionName().c_str());
        if (std::string(key) == "End") endMissing = true;
    }

    int failed = 0;
    int run = 0;
    // End is read again on every pass.
    for (int index = setting.GetInt("Start"); index < setting.GetInt("End"); ++index) {
        const int64_t startTime = platform::RealTimeMilliseconds();
        const std::string sectionKey = FormatText("Section%d", index);
        const std::string section = setting.GetText(sectionKey.c_str());
        log.LogLine("Start processing the %dth section: %s\n", index, section.c_str());
        if (section.find('"') != std::string::npos) {
            log.LogError(
                "The value of %s holds a double quote, which would split Quenda's "
                "command line; the section is not run\n",
                sectionKey.c_str());
            ++failed;
            ++run;
            continue;
        }
        const std::string parameters = FormatWhole("\"%s\" \"%s\" \"%s\"", quendaSetting.c_str(),
                                                   "ZLogBatchor.txt", section.c_str());
        std::printf("Quenda.exe %s\n", parameters.c_str());
        const KpComand::ProgramRun quenda =
            KpComand::RunProgram("Quenda.exe", parameters.c_str(), true);
        const int64_t endTime = platform::RealTimeMilliseconds();
        const double minutes = static_cast<double>(endTime - startTime) / 60000.0;
        log.LogLine("Using %g minutes to process section %s\n", minutes, section.c_str());
        ++run;
        if (quenda.EndedWell()) {
            log.LogLine("Section %s: Quenda ended with status 0\n", section.c_str());
        } else {
            ++failed;
            log.LogError("Section %s: %s\n", section.c_str(), quenda.Describe().c_str());
        }
    }
    if (failed > 0) log.LogError("%d of %d sections failed\n", failed, run);
    return failed > 0 || endMissing ? 1 : 0;
}
