#include "support/kp_comand.h"

#include <cstdio>

#include "platform/fatal.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

// True when the program exists at this place, under its name or, for a name
// ending in ".exe", under the name without the suffix (then put into *program).
// The bare name only counts for a file: a folder of that name (a data folder
// named "Partitioner", say) is no program and must not hide the one
// in ..\Release.
bool FindAtPlace(std::string* program) {
    if (platform::PathExists(*program)) return true;
    const std::string suffix = ".exe";
    const size_t length = program->size();
    if (length <= suffix.size() ||
        program->compare(length - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string bare = program->substr(0, length - suffix.size());
    if (!platform::PathExists(bare) || platform::IsDirectory(bare)) return false;
    *program = bare;
    return true;
}

}  // namespace

void KpComand::RunProgram(std::string program, const char* parameters, bool wait,
                          const std::string& launcher) {
    if (!FindAtPlace(&program)) {
        program = "..\\Release\\" + program;
        if (!FindAtPlace(&program))
            platform::FatalError(
                platform::kStsInternal, "KpComand::RunProgram",
                "Assertion: \"Program file not exist\"ProgramFileExist == true failed",
                ".\\KpComand", 38);
    }
    // The new process shares our standard streams: what we printed comes first.
    std::fflush(stdout);
    std::fflush(stderr);
    const char* text = parameters == nullptr ? "" : parameters;
    if (platform::SplitParameters(launcher).empty()) {
        const long processId = platform::StartProgram(program, text);
        if (wait) platform::WaitProgram(processId);
        return;
    }
    // The launcher may start the program on another computer, in another
    // folder: it gets the path in full.
    const long processId =
        platform::StartProgramThrough(launcher, platform::AbsolutePath(program), text);
    if (processId < 0) {
        std::fprintf(stderr, "Can't start the launcher: %s\n", launcher.c_str());
        platform::FatalError(
            platform::kStsInternal, "KpComand::RunProgram",
            "Assertion: \"Launcher cannot be started\"LauncherStarted == true failed",
            ".\\KpComand", __LINE__);
    }
    if (wait) platform::WaitProgram(processId);
}
