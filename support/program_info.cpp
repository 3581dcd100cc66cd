#include "support/program_info.h"

#include <cstdio>
#include <cstring>

#include "platform/file_system.h"

namespace program_info {

Asked AskedFor(int argc, char** argv, const char* program) {
    if (argc < 2) return Asked::Nothing;
    if (std::strcmp(argv[1], "--help") == 0) return Asked::Help;
    if (std::strcmp(argv[1], "--version") != 0) return Asked::Nothing;
    std::printf("%s %s\n", program, kVersion);
    return Asked::Version;
}

bool WorkingDirectoryFound(const char* program, const std::string& wkDir) {
    if (platform::IsDirectory(wkDir)) return true;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: working directory not found: %s\n", program, wkDir.c_str());
    return false;
}

int NothingToWorkOn(const char* program, const char* what, const std::string& where,
                    const char* maker) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: no %s in %s; %s makes them\n", program, what, where.c_str(), maker);
    return kNothingToWorkOn;
}

int WalkStatus(const InputTally& tally) {
    return tally.Count(InputOutcome::Failed) > 0 ? kSomeFailed : 0;
}

}  // namespace program_info
