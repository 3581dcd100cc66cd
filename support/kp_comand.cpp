#include "support/kp_comand.h"

#include <cstdio>
#include <vector>

#include "platform/fatal.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

constexpr const char* kSuffix = ".exe";

// The name without a trailing ".exe"; empty when it has none.
std::string WithoutSuffix(const std::string& program) {
    const std::string suffix = kSuffix;
    const size_t length = program.size();
    if (length <= suffix.size() || program.compare(length - suffix.size(), suffix.size(), suffix))
        return std::string();
    return program.substr(0, length - suffix.size());
}

// True when the program exists at this place, under its name or, for a name
// ending in ".exe", under the name without the suffix (then put into *program).
// The bare name only counts for a file: a folder of that name (a data folder
// named "Partitioner", say) is no program and must not hide the one
// in ..\Release.
bool FindAtPlace(std::string* program) {
    if (platform::PathExists(*program)) return true;
    const std::string bare = WithoutSuffix(*program);
    if (bare.empty() || !platform::PathExists(bare) || platform::IsDirectory(bare)) return false;
    *program = bare;
    return true;
}

// The names tried at one place, for the message of a program not found.
std::string NamesTried(const std::string& program) {
    const std::string bare = WithoutSuffix(program);
    return bare.empty() ? program : program + " (or " + bare + ")";
}

// The places looked at, in order: as given, ..\Release\, and the folder of the
// running program, so that a driver started by its path from anywhere (or
// found on PATH) finds the programs built beside it.
std::vector<std::string> Places(const std::string& program) {
    std::vector<std::string> places{program, "..\\Release\\" + program};
    const std::string own = platform::ExecutableFolder();
    if (!own.empty()) places.push_back(own + "\\" + program);
    return places;
}

// The program's path as found; a fatal report when it is nowhere.
std::string Locate(const std::string& program) {
    const std::vector<std::string> places = Places(program);
    for (std::string found : places)
        if (FindAtPlace(&found)) return found;
    std::string tried;
    for (size_t i = 0; i < places.size(); ++i)
        tried += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + NamesTried(places[i]);
    std::fflush(stdout);
    std::fprintf(stderr, "Program %s not found: looked for %s\n", program.c_str(), tried.c_str());
    platform::FatalError(platform::kStsInternal, "KpComand::RunProgram",
                         "Assertion: \"Program file not exist\"ProgramFileExist == true failed",
                         ".\\KpComand", 38);
}

KpComand::ProgramRun Start(const std::string& path, const char* parameters,
                           const std::string& launcher) {
    // The new process shares our standard streams: what we printed comes first.
    std::fflush(stdout);
    std::fflush(stderr);
    KpComand::ProgramRun run;
    run.path = path;
    const char* text = parameters == nullptr ? "" : parameters;
    if (platform::SplitParameters(launcher).empty()) {
        run.processId = platform::StartProgram(path, text, &run.startError);
        return run;
    }
    // The launcher may start the program on another computer, in another
    // folder: it gets the path in full.
    run.processId = platform::StartProgramThrough(launcher, platform::AbsolutePath(path), text,
                                                  &run.startError);
    const long processId = run.processId;
    if (processId < 0) {
        std::fprintf(stderr, "Can't start the launcher: %s\n", launcher.c_str());
        platform::FatalError(
            platform::kStsInternal, "KpComand::RunProgram",
            "Assertion: \"Launcher cannot be started\"LauncherStarted == true failed",
            ".\\KpComand", __LINE__);
    }
    return run;
}

}  // namespace

bool KpComand::ProgramRun::EndedWell() const {
    return end.kind == platform::ProcessEnd::Kind::Exited && end.code == 0;
}

std::string KpComand::ProgramRun::Describe() const {
    const std::string shown = platform::NativePath(path);
    if (processId < 0) return shown + " could not be started: " + platform::ErrorText(startError);
    const std::string process = shown + " (process " + std::to_string(processId) + ")";
    switch (end.kind) {
        case platform::ProcessEnd::Kind::Exited:
            return process + " ended with status " + std::to_string(end.code);
        case platform::ProcessEnd::Kind::Signalled:
            return process + " was ended by signal " + std::to_string(end.code) + " (" +
                   platform::SignalText(end.code) + ")";
        case platform::ProcessEnd::Kind::NotStarted:
            break;
    }
    return process + " is not waited for";
}

KpComand::ProgramRun KpComand::RunProgram(std::string program, const char* parameters, bool wait,
                                          const std::string& launcher) {
    ProgramRun run = Start(Locate(program), parameters, launcher);
    if (wait) run.end = platform::WaitProgram(run.processId);
    return run;
}

std::vector<KpComand::ProgramRun> KpComand::RunPrograms(
    std::string program, const char* parameters, int count, const std::string& launcher,
    const std::function<void(const std::vector<long>&)>& started) {
    const std::string path = Locate(program);
    std::vector<ProgramRun> runs;
    // A start that fails would fail again with the same program and text.
    for (int i = 0; i < count || runs.empty(); ++i) {
        runs.push_back(Start(path, parameters, launcher));
        if (runs.back().processId < 0) break;
    }
    if (started) {
        std::vector<long> processIds;
        for (const ProgramRun& run : runs)
            if (run.processId >= 0) processIds.push_back(run.processId);
        started(processIds);
    }
    for (ProgramRun& run : runs) run.end = platform::WaitProgram(run.processId);
    return runs;
}
