#include "pipeline/pipeline_driver.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "support/kp_comand.h"
#include "support/work_folders.h"

namespace {

// What the start of every stage sees.
struct StageRun {
    const KpSetting& setting;
    KpLog& log;
    const std::string& workDir;
    int processes;
};

struct Stage {
    const char* switchKey;  // on only for the exact value "true"
    const char* program;    // the file started; its name less ".exe" is a key
                            // easily written for the switch by mistake
    bool parallel;          // CPU_CORE processes, or one
    const char* endLine;    // logged when all its processes have ended; or none
    // Logs the start line and returns the parameter text, reading the keys the
    // stage needs in the order its line and text use them.
    std::string (*begin)(const StageRun& run);
};

// Parameter texts are formatted whole: a cut at the log's 1023 characters would
// hand a stage a folder of a cut-off name.

std::string BeginImport(const StageRun& run) {
    const std::string parameters =
        FormatWhole("\"%s\" \"%s\"", run.setting.GetText("SourceImages").c_str(),
                    work_folders::In(run.workDir, work_folders::kImages).c_str());
    run.log.LogLine(10, "Import input images: %s\n", parameters.c_str());
    return parameters;
}

std::string BeginSaliencyCut(const StageRun& run) {
    run.log.LogLine(10, "Saliencer using %d core...\n", run.processes);
    return FormatWhole("*.jpg \"%s\"", run.workDir.c_str());
}

std::string BeginPartition(const StageRun& run) {
    const std::string parameters = FormatWhole(
        "\"%s\" \"%s\"", work_folders::In(run.workDir, work_folders::kImages, "*.jpg").c_str(),
        work_folders::In(run.workDir, work_folders::kSegment).c_str());
    run.log.LogLine(10, "Partitioner %s\n", parameters.c_str());
    return parameters;
}

std::string BeginMaskMatching(const StageRun& run) {
    const std::string mask = run.setting.GetText("MaskImg");
    run.log.LogLine(10, "Contourer with mask: %s\n", mask.c_str());
    const double weight = run.setting.GetDouble("AffineWeight");
    return FormatWhole("\"%s\" \"%s\" %g %g", mask.c_str(), run.workDir.c_str(), 1 - weight,
                       weight);
}

std::string BeginRefinement(const StageRun& run) {
    run.log.LogLine(10, "MaskMender: %s\n", run.workDir.c_str());
    // Quoted like every other stage's: a working directory with a blank is one argument.
    return FormatWhole("\"%s\"", run.workDir.c_str());
}

std::string BeginCutout(const StageRun& run) {
    run.log.LogLine(10, "Cutter: %s\n", run.workDir.c_str());
    // Optional, read without the absent-key message: lossless WebP files in
    // place of PNG files, and colour 0 under full transparency.
    const char* format = run.setting.GetValue("CutoutFormat");
    const bool webp = format != nullptr && std::string(format) == "webp";
    return FormatWhole("\"%s\"%s%s", run.workDir.c_str(), webp ? " -webp" : "",
                       run.setting.IsTrue("CutoutClearTransparent") ? " -clear" : "");
}

const Stage kStages[] = {
    {"Intaker", "Intaker.exe", true, "Import and normalize image finished.", BeginImport},
    {"Saliencier", "Saliencer.exe", true, "Saliencer finished.", BeginSaliencyCut},
    {"Partitioner", "Partitioner.exe", true, "Partitioner finished.", BeginPartition},
    {"Contouring", "Contourer.exe", false, nullptr, BeginMaskMatching},
    {"MaskMend", "MaskMender.exe", true, nullptr, BeginRefinement},
    {"Cutout", "Cutter.exe", true, "Cutter finished.", BeginCutout},
};

bool IsTrueInAnyCase(const char* value) {
    const std::string expected = "true";
    if (value == nullptr || std::string(value).size() != expected.size()) return false;
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != expected[i]) return false;
    return true;
}

// Warns on the error stream about a stage that is off only by a near miss: its
// switch set to true in another case, or its program's name used as the key.
void WarnOfNearMiss(const KpSetting& setting, const Stage& stage) {
    if (IsTrueInAnyCase(setting.GetValue(stage.switchKey))) {
        std::fprintf(stderr, "Stage switch %s is off: only the value true switches it on\n",
                     stage.switchKey);
        return;
    }
    std::string programKey = stage.program;
    programKey.erase(programKey.size() - 4);  // ".exe"
    if (programKey != stage.switchKey && IsTrueInAnyCase(setting.GetValue(programKey.c_str())))
        std::fprintf(stderr,
                     "Stage switch %s is off: the key %s names the program, not the switch\n",
                     stage.switchKey, programKey.c_str());
}

}  // namespace

int RunPipeline(const KpSetting& setting, KpLog& log, const char* setFileName) {
    const std::string workDir = setting.GetText("WorkingDirectory");
    log.LogLine("\tWorking directory: %s\n", workDir.c_str());
    // Without one, every stage would write into the file system's root. Short,
    // so that the console's copy, cut at 79 characters, keeps the names.
    if (workDir.empty()) {
        log.LogError("No WorkingDirectory in section %s of %s; no stage is run\n",
                     setting.SectionName().c_str(), setFileName);
        return 1;
    }
    int processes = setting.GetInt("CPU_CORE");
    if (processes <= 1) processes = 1;
    // Optional, and read without the absent-key message: the command that
    // starts every stage program (a cluster scheduler's run command).
    const char* launcherValue = setting.GetValue("Launcher");
    const std::string launcher = launcherValue == nullptr ? "" : launcherValue;

    bool anyOn = false;
    for (const Stage& stage : kStages) {
        if (setting.IsTrue(stage.switchKey))
            anyOn = true;
        else
            WarnOfNearMiss(setting, stage);
    }
    if (!anyOn)
        std::fprintf(stderr, "No stage is switched on in section %s of %s\n",
                     setting.SectionName().c_str(), setFileName);
    std::fflush(stderr);

    const StageRun run{setting, log, workDir, processes};
    for (const Stage& stage : kStages) {
        if (!setting.IsTrue(stage.switchKey)) continue;
        const std::string parameters = stage.begin(run);
        KpComand::RunPrograms(stage.program, parameters.c_str(), stage.parallel ? processes : 1,
                              launcher);
        if (stage.endLine != nullptr) log.LogLine(12, "%-78s\n", stage.endLine);
    }
    return 0;
}
