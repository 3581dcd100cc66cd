#include "pipeline/pipeline_driver.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "pipeline/contact_sheet.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process_lock.h"
#include "support/input_tally.h"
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
    std::string parameters =
        FormatWhole("\"%s\" \"%s\"", run.setting.GetText("SourceImages").c_str(),
                    work_folders::In(run.workDir, work_folders::kImages).c_str());
    // Optional, and read without the absent-key message: the import's limit on
    // a photograph's pixels, which Intaker checks itself.
    const char* mostMegapixels = run.setting.GetValue("MaxPhotoMegapixels");
    if (mostMegapixels != nullptr && *mostMegapixels != '\0')
        parameters += FormatWhole(" \"--max-megapixels=%s\"", mostMegapixels);
    run.log.LogLine(10, "Import input images: %s\n", parameters.c_str());
    return parameters;
}

std::string BeginSaliencyCut(const StageRun& run) {
    run.log.LogLine(10, "Saliencer using %d core...\n", run.processes);
    // Optional, read without the absent-key message: without it Saliencer takes
    // its default model, and its command line stays the two-argument one.
    const char* model = run.setting.GetValue("SaliencyModel");
    if (model == nullptr || *model == '\0') return FormatWhole("*.jpg \"%s\"", run.workDir.c_str());
    return FormatWhole("*.jpg \"%s\" \"%s\"", run.workDir.c_str(), model);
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
    // Optional, read without the absent-key message: the alpha's source (mask,
    // map or blend; the Cutter has its default), lossless WebP files in place
    // of PNG files, and colour 0 under full transparency.
    const std::string source = run.setting.GetText("CutoutAlpha");
    const char* format = run.setting.GetValue("CutoutFormat");
    const bool webp = format != nullptr && std::string(format) == "webp";
    return FormatWhole("\"%s\"%s%s%s", run.workDir.c_str(),
                       source.empty() ? "" : FormatWhole(" \"%s\"", source.c_str()).c_str(),
                       webp ? " -webp" : "",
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

// True for a present value that is the lower-case word in any case.
bool IsWordInAnyCase(const char* value, const std::string& word) {
    if (value == nullptr || std::string(value).size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != word[i]) return false;
    return true;
}

bool IsTrueInAnyCase(const char* value) { return IsWordInAnyCase(value, "true"); }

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

// How a stage ended, by its processes' exit statuses: 0 all done, 2 some
// inputs failed, 3 nothing to work on; any other status, a signal, or a
// process that could not be started leaves the stage incomplete.
enum class StageEnd { Done, SomeFailed, NothingToWorkOn, Incomplete };

StageEnd JudgeStage(const std::vector<KpComand::ProgramRun>& runs, KpLog& log) {
    bool incomplete = false;
    int failed = 0;   // processes of status 2
    int nothing = 0;  // processes of status 3
    for (const KpComand::ProgramRun& process : runs) {
        const bool exited =
            process.processId >= 0 && process.end.kind == platform::ProcessEnd::Kind::Exited;
        if (exited && process.end.code == 2) {
            ++failed;
        } else if (exited && process.end.code == 3) {
            ++nothing;
        } else if (!process.EndedWell()) {
            log.LogError("Stage program %s\n", process.Describe().c_str());
            incomplete = true;
        }
    }
    if (incomplete) return StageEnd::Incomplete;
    // Processes that share one folder see the same inputs; one that found
    // nothing while another worked lost every input to the others.
    if (nothing > 0 && nothing == static_cast<int>(runs.size())) return StageEnd::NothingToWorkOn;
    return failed > 0 ? StageEnd::SomeFailed : StageEnd::Done;
}

// Logs a stage that did not end well; true when the run goes on after it.
bool ReportStageEnd(StageEnd end, const Stage& stage, KpLog& log) {
    switch (end) {
        case StageEnd::Done:
            return true;
        case StageEnd::SomeFailed:
            log.LogError("%s: some inputs failed (status 2); the run goes on with the others\n",
                         stage.program);
            return true;
        case StageEnd::NothingToWorkOn:
            log.LogError("%s had nothing to work on (status 3); no later stage is run\n",
                         stage.program);
            return false;
        case StageEnd::Incomplete:
            log.LogError("%s did not complete its stage; no later stage is run\n", stage.program);
            return false;
    }
    return false;
}

constexpr const char* kRunLockName = ".Quenda.lock";

// The keys whose values go into a stage's command line between double quotes,
// with the switch of the stage that passes them (nullptr: every stage).
struct PassedKey {
    const char* switchKey;
    const char* key;
};
const PassedKey kPassedKeys[] = {
    {nullptr, "WorkingDirectory"},   {"Intaker", "SourceImages"}, {"Intaker", "MaxPhotoMegapixels"},
    {"Saliencier", "SaliencyModel"}, {"Contouring", "MaskImg"},   {"Cutout", "CutoutAlpha"},
};

// A double quote in such a value would end the quoted argument early and
// split the rest into arguments of their own. False (after the message) when
// a switched-on stage would be handed one.
bool ValuesFitTheirQuotes(const KpSetting& setting, KpLog& log) {
    bool fit = true;
    for (const PassedKey& passed : kPassedKeys) {
        if (passed.switchKey != nullptr && !setting.IsTrue(passed.switchKey)) continue;
        if (setting.GetText(passed.key).find('"') == std::string::npos) continue;
        log.LogError(
            "The value of %s holds a double quote, which would split a stage's command "
            "line; no stage is run\n",
            passed.key);
        fit = false;
    }
    return fit;
}

// Runs the stage's processes with a tally file of their own in the working
// directory (see support/input_tally.h), and adds what they did to totals.
// The lock names the processes while they run: a killed Quenda's working
// directory stays locked until they have ended too.
std::vector<KpComand::ProgramRun> RunCounted(const Stage& stage, const StageRun& run,
                                             const std::string& parameters,
                                             const std::string& launcher,
                                             platform::FolderLock& lock,
                                             std::vector<TallyTotal>* totals) {
    // Absolute: a launcher may start the processes in another folder.
    const std::string tallyFile = platform::NativePath(platform::AbsolutePath(
        platform::TemporaryNameBeside(work_folders::In(run.workDir, ".Quenda-tally"))));
    platform::SetEnvironmentValue(kTallyFileVariable, tallyFile);
    std::vector<KpComand::ProgramRun> runs = KpComand::RunPrograms(
        stage.program, parameters.c_str(), stage.parallel ? run.processes : 1, launcher,
        [&lock](const std::vector<long>& processIds) { lock.Renew(processIds); });
    platform::SetEnvironmentValue(kTallyFileVariable, "");
    lock.Renew();
    std::vector<unsigned char> records;
    if (platform::ReadWholeFile(tallyFile, &records)) {
        platform::RemoveFile(tallyFile);
        for (const TallyTotal& total : SumRecords(std::string(records.begin(), records.end())))
            totals->push_back(total);
    }
    return runs;
}

// Takes the working directory's lock, or says why not; false: run nothing.
bool TakeRunLock(platform::FolderLock& lock, const std::string& workDir, KpLog& log) {
    switch (lock.Take()) {
        case platform::FolderLock::Result::Taken:
            if (!lock.Holder().empty())
                log.LogLine(
                    "Took over the lock of the working directory from %s, which has "
                    "ended\n",
                    lock.Holder().c_str());
            return true;
        case platform::FolderLock::Result::Held:
            log.LogError(
                "Working directory %s is in use by another run (%s; lock file %s); no "
                "stage is run\n",
                workDir.c_str(), lock.Holder().c_str(), lock.path().c_str());
            return false;
        case platform::FolderLock::Result::Failed:
            break;
    }
    log.LogError("Can't write the lock file %s of the working directory; no stage is run\n",
                 lock.path().c_str());
    return false;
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
    std::fflush(stderr);
    // A run that can produce nothing says so and fails, as one whose stage
    // produced nothing does.
    if (!anyOn) {
        std::fprintf(stderr, "No stage is switched on in section %s of %s\n",
                     setting.SectionName().c_str(), setFileName);
        return 1;
    }
    if (setting.IsTrue("Intaker") && setting.GetText("SourceImages").empty()) {
        log.LogError("No SourceImages in section %s of %s for the import; no stage is run\n",
                     setting.SectionName().c_str(), setFileName);
        return 1;
    }
    if (!ValuesFitTheirQuotes(setting, log)) return 1;

    // One run at a time on a working directory: a second would match masks
    // twice and race the first for every record file. The import makes the
    // folder anyway; without the import a missing folder has nothing to guard,
    // and the stages name it.
    if (setting.IsTrue("Intaker") && !platform::IsDirectory(workDir)) CreatePath(workDir.c_str());
    platform::FolderLock lock(work_folders::In(workDir, kRunLockName));
    if (platform::IsDirectory(workDir) && !TakeRunLock(lock, workDir, log)) return 1;

    const StageRun run{setting, log, workDir, processes};
    int status = 0;
    std::vector<TallyTotal> totals;  // one per stage program, over its processes
    for (const Stage& stage : kStages) {
        if (!setting.IsTrue(stage.switchKey)) continue;
        const std::string parameters = stage.begin(run);
        const StageEnd end =
            JudgeStage(RunCounted(stage, run, parameters, launcher, lock, &totals), log);
        if (end == StageEnd::Done && stage.endLine != nullptr)
            log.LogLine(12, "%-78s\n", stage.endLine);
        if (end != StageEnd::Done) status = 1;
        if (!ReportStageEnd(end, stage, log)) break;
    }
    for (const TallyTotal& total : totals)
        log.LogLine("%s (%d process%s)\n",
                    total.tally.SummaryLine(total.program, total.doneWord).c_str(), total.processes,
                    total.processes == 1 ? "" : "es");
    // Built by default: the sheet is how the user sees the results.
    if (!IsWordInAnyCase(setting.GetValue("ContactSheet"), "false")) {
        const int photographs = WriteContactSheet(workDir);
        if (photographs > 0)
            log.LogLine("Contact sheet of %d photographs: %s\n", photographs,
                        work_folders::In(workDir, kContactSheetName).c_str());
        else if (photographs < 0) {
            // The sheet is an output the user asked for: a run that could not
            // write it did not end well.
            log.LogError("Can't save the contact sheet %s\n",
                         work_folders::In(workDir, kContactSheetName).c_str());
            status = 1;
        }
    }
    return status;
}
