#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

long StartProgram(const std::string& program, const std::string& parameters) {
    const std::string path = NativePath(program);
    std::vector<std::string> words = SplitParameters(parameters);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return static_cast<long>(pid);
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

namespace {

long PeakOf(int who) {
    struct rusage usage {};
    return ::getrusage(who, &usage) == 0 ? usage.ru_maxrss : -1;
}

}  // namespace

long PeakMemoryKiB() { return PeakOf(RUSAGE_SELF); }

long PeakMemoryOfChildrenKiB() { return PeakOf(RUSAGE_CHILDREN); }

}  // namespace platform
