#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/paths.h"

extern char** environ;

namespace platform {

std::vector<std::string> SplitParameters(const std::string& parameters) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;  // "" is an empty argument
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

namespace {

// Spawns words[0] with the words as its argument vector; searchPath looks a
// name without a slash up on PATH.
long Spawn(std::vector<std::string> words, bool searchPath) {
    if (words.empty()) return -1;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = searchPath
                           ? ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                           : ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    return failed != 0 ? -1 : static_cast<long>(pid);
}

}  // namespace

long StartProgram(const std::string& program, const std::string& parameters) {
    std::vector<std::string> words{NativePath(program)};
    for (std::string& w : SplitParameters(parameters)) words.push_back(std::move(w));
    return Spawn(std::move(words), false);
}

long StartProgramThrough(const std::string& launcher, const std::string& program,
                         const std::string& parameters) {
    std::vector<std::string> words = SplitParameters(launcher);
    if (words.empty()) return -1;
    words.push_back(NativePath(program));
    for (std::string& w : SplitParameters(parameters)) words.push_back(std::move(w));
    return Spawn(std::move(words), true);
}

void WaitProgram(long processId) {
    if (processId <= 0) return;
    int status = 0;
    while (::waitpid(static_cast<pid_t>(processId), &status, 0) < 0 && errno == EINTR) {
    }
}

long CurrentProcessId() { return static_cast<long>(::getpid()); }

bool ProcessIsAlive(long processId) {
    if (processId <= 0) return false;
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH;
}

long WaitProgramPeakMemoryKiB(long processId) { return WaitProgramUsage(processId).peakKiB; }

ProgramUsage WaitProgramUsage(long processId) {
    ProgramUsage result;
    if (processId <= 0) return result;
    int status = 0;
    struct rusage usage {};
    pid_t ended = -1;
    while ((ended = ::wait4(static_cast<pid_t>(processId), &status, 0, &usage)) < 0 &&
           errno == EINTR) {
    }
    if (ended < 0) return result;
    result.peakKiB = usage.ru_maxrss;
    result.cpuMilliseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    return result;
}

}  // namespace platform
