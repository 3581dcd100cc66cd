// Quenda: runs the switched-on stages of one settings section over a working
// directory. Each stage is a separate program; a parallel stage is started
// CPU_CORE times with the same parameters and is over, for this driver, when the
// last-started process has ended. Nothing is read back from the stages.
#include <cstdio>
#include <string>

#include "support/kp_comand.h"
#include "support/kp_log.h"
#include "support/kp_setting.h"

namespace {

void PrintUsage() {
    std::printf("************************* Quenda Usage *************************\n");
    std::printf("Quenda setFileName logFileName [section]\n");
    std::printf("    setFileName:   Setting file name\n");
    std::printf("    logFileName:   Log file name\n");
    std::printf("\tsection: section name for log file\n");
    std::printf("Example:\n");
    std::printf("  Quenda set.ini log.txt\n");
    std::printf("*********************************************************************\n");
}

// N - 1 starts without waiting, then one waited for; each through the launcher
// when one is set.
void RunStage(const char* program, const std::string& parameters, int processes,
              const std::string& launcher) {
    for (int i = 1; i < processes; ++i)
        KpComand::RunProgram(program, parameters.c_str(), false, launcher);
    KpComand::RunProgram(program, parameters.c_str(), true, launcher);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        PrintUsage();
        return 1;
    }
    KpLog log(argv[2], true);
    const KpSetting setting = argc > 3 ? KpSetting(argv[1], argv[3]) : KpSetting(argv[1]);

    const std::string workDir = setting.GetText("WorkingDirectory");
    log.LogLine("\tWorking directory: %s\n", workDir.c_str());
    int processes = setting.GetInt("CPU_CORE");
    if (processes <= 1) processes = 1;
    // Optional, and read without the absent-key message: the command that
    // starts every stage program (a cluster scheduler's run command).
    const char* launcherValue = setting.GetValue("Launcher");
    const std::string launcher = launcherValue == nullptr ? "" : launcherValue;

    // Parameter texts are formatted whole: one cut at the log's 1023 characters
    // would hand a stage a folder of a cut-off name.
    if (setting.IsTrue("Intaker")) {
        const std::string parameters =
            FormatWhole("\"%s\" \"%s\\NormorlizedImages\"", setting.GetText("SourceImages").c_str(),
                        workDir.c_str());
        log.LogLine(10, "Import input images: %s\n", parameters.c_str());
        RunStage("Intaker.exe", parameters, processes, launcher);
        log.LogLine(12, "%-78s\n", "Import and normalize image finished.");
    }

    if (setting.IsTrue("Saliencier")) {
        const std::string parameters = FormatWhole("*.jpg \"%s\"", workDir.c_str());
        log.LogLine(10, "Saliencer using %d core...\n", processes);
        RunStage("Saliencer.exe", parameters, processes, launcher);
        log.LogLine(12, "%-78s\n", "Saliencer finished.");
    }

    if (setting.IsTrue("Partitioner")) {
        const std::string parameters = FormatWhole(
            "\"%s\\NormorlizedImages\\*.jpg\" \"%s\\Segment\"", workDir.c_str(), workDir.c_str());
        log.LogLine(10, "Partitioner %s\n", parameters.c_str());
        RunStage("Partitioner.exe", parameters, processes, launcher);
        log.LogLine(12, "%-78s\n", "Partitioner finished.");
    }

    if (setting.IsTrue("Contouring")) {
        const std::string mask = setting.GetText("MaskImg");
        const double weight = setting.GetDouble("AffineWeight");
        const std::string parameters =
            FormatWhole("\"%s\" \"%s\" %g %g", mask.c_str(), workDir.c_str(), 1 - weight, weight);
        log.LogLine(10, "Contourer with mask: %s\n", mask.c_str());
        KpComand::RunProgram("Contourer.exe", parameters.c_str(), true, launcher);
    }

    if (setting.IsTrue("MaskMend")) {
        // The working directory goes unquoted: MaskMender takes it as one word.
        log.LogLine(10, "MaskMender: %s\n", workDir.c_str());
        RunStage("MaskMender.exe", workDir, processes, launcher);
    }
    return 0;
}
