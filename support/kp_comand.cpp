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

// The program's path as found; a fatal report when it is nowhere.
std::string Locate(const std::string& program) {
    std::string found = program;
    if (FindAtPlace(&found)) return found;
    found = "..\\Release\\" + program;
    if (FindAtPlace(&found)) return found;
    std::fflush(stdout);
    std::fprintf(stderr, "Program %s not found: looked for %s and %s\n", program.c_str(),
                 NamesTried(program).c_str(), NamesTried("..\\Release\\" + program).c_str());
    platform::FatalError(platform::kStsInternal, "KpComand::RunProgram",
                         "Assertion: \"Program file not exist\"ProgramFileExist == true failed",
                         ".\\KpComand", 38);
}

long Start(const std::string& path, const char* parameters, const std::string& launcher) {
    // The new process shares our standard streams: what we printed comes first.
    std::fflush(stdout);
    std::fflush(stderr);
    const char* text = parameters == nullptr ? "" : parameters;
    if (platform::SplitParameters(launcher).empty()) return platform::StartProgram(path, text);
    // The launcher may start the program on another computer, in another
    // folder: it gets the path in full.
    const long processId =
        platform::StartProgramThrough(launcher, platform::AbsolutePath(path), text);
    if (processId < 0) {
        std::fprintf(stderr, "Can't start the launcher: %s\n", launcher.c_str());
        platform::FatalError(
            platform::kStsInternal, "KpComand::RunProgram",
            "Assertion: \"Launcher cannot be started\"LauncherStarted == true failed",
            ".\\KpComand", __LINE__);
    }
    return processId;
}

}  // namespace

void KpComand::RunProgram(std::string program, const char* parameters, bool wait,
                          const std::string& launcher) {
    const long processId = Start(Locate(program), parameters, launcher);
    if (wait) platform::WaitProgram(processId);
}

void KpComand::RunPrograms(std::string program, const char* parameters, int count,
                           const std::string& launcher) {
    const std::string path = Locate(program);
    std::vector<long> processIds;
    for (int i = 0; i < count || processIds.empty(); ++i)
        processIds.push_back(Start(path, parameters, launcher));
    for (long processId : processIds) platform::WaitProgram(processId);
}
