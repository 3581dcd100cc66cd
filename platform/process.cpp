#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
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

namespace {

// The fields of /proc/<pid>/stat after the command name, which is in
// parentheses and may itself hold blanks and parentheses: field 3 (the state)
// first. Empty when the process is gone.
std::vector<std::string> StatFieldsAfterName(long processId) {
    std::ifstream in("/proc/" + std::to_string(processId) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t nameEnd = text.rfind(')');
    std::vector<std::string> fields;
    if (nameEnd == std::string::npos) return fields;
    std::istringstream rest(text.substr(nameEnd + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

}  // namespace

bool ProcessIsAlive(long processId) {
    if (processId <= 0) return false;
    if (::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH) return false;
    const std::vector<std::string> fields = StatFieldsAfterName(processId);
    return fields.empty() || fields[0] != "Z";
}

unsigned long long ProcessStartTime(long processId) {
    if (processId <= 0) return 0;
    // Field 22 of the stat line, the 20th after the name.
    const std::vector<std::string> fields = StatFieldsAfterName(processId);
    if (fields.size() < 20) return 0;
    return std::strtoull(fields[19].c_str(), nullptr, 10);
}

long WaitProgramPeakMemoryKiB(long processId) {
    if (processId <= 0) return -1;
    int status = 0;
    struct rusage usage {};
    pid_t ended = -1;
    while ((ended = ::wait4(static_cast<pid_t>(processId), &status, 0, &usage)) < 0 &&
           errno == EINTR) {
    }
    return ended < 0 ? -1 : usage.ru_maxrss;
}

}  // namespace platform
