/*
 * Starts child programs through posix_spawn, waits for them, and answers small questions about
 * this process and its surroundings. The three start functions build a word list and hand it to
 * Spawn, which turns it into an argument vector and yields a process id or -1. That id then goes
 * to one of the waits, which reaps the child; a second wait on the same id finds no child.
 * Environment and processor settings made here reach only children started afterwards.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process_lock.h"

extern char** environ;

namespace platform {

// Quotes only toggle a state, so they may open in mid-word: a "b c"d gives the two words a and b
// cd. There is no escape for a quote, and an unclosed one runs to the end of the text.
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
    // The last word has no separator after it to push it.
    if (inWord) words.push_back(word);
    return words;
}

namespace {

// Spawns words[0] with the words as its argument vector; searchPath looks a
// name without a slash up on PATH. The C library reports a failed exec (no
// file, no permission, E2BIG) as the spawn's own failure. With an output file,
// the child's standard output goes there instead of this one's.
long Spawn(std::vector<std::string> words, bool searchPath, int* startError,
           const std::string& outputFile = std::string()) {
    if (startError != nullptr) *startError = 0;
    if (words.empty()) {
        if (startError != nullptr) *startError = ENOENT;
        return -1;
    }
    // The pointers refer to the strings in words, which must neither change nor go away before the
    // spawn call returns.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    const std::string nativeOutput = NativePath(outputFile);
    if (!outputFile.empty())
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, nativeOutput.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // Both calls return the error number itself instead of setting errno.
    const int failed = searchPath
                           ? ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                           : ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed == 0) return static_cast<long>(pid);
    if (startError != nullptr) *startError = failed;
    return -1;
}

// The program path is added whole, so blanks in it do not split it; only the parameters are split.
std::vector<std::string> ProgramWords(const std::string& program, const std::string& parameters) {
    std::vector<std::string> words{NativePath(program)};
    for (std::string& w : SplitParameters(parameters)) words.push_back(std::move(w));
    return words;
}

}  // namespace

long StartProgram(const std::string& program, const std::string& parameters, int* startError) {
    return Spawn(ProgramWords(program, parameters), false, startError);
}

long StartProgramWithOutput(const std::string& program, const std::string& parameters,
                            const std::string& outputFile) {
    return Spawn(ProgramWords(program, parameters), false, nullptr, outputFile);
}

long StartProgramThrough(const std::string& launcher, const std::string& program,
                         const std::string& parameters, int* startError) {
    // With launcher "run -n 1" and parameters "x y" the words are run, -n, 1, the program path, x,
    // y.
    std::vector<std::string> words = SplitParameters(launcher);
    // Without this return the program path would become the first word and be started directly.
    if (words.empty()) return Spawn({}, true, startError);  // a blank launcher
    words.push_back(NativePath(program));
    for (std::string& w : SplitParameters(parameters)) words.push_back(std::move(w));
    return Spawn(std::move(words), true, startError);
}

ProcessEnd WaitProgram(long processId) {
    ProcessEnd end;
    // waitpid takes 0 and negative numbers as a group or any child, so the -1 of a failed start
    // must not reach it.
    if (processId <= 0) return end;
    int status = 0;
    pid_t ended = -1;
    while ((ended = ::waitpid(static_cast<pid_t>(processId), &status, 0)) < 0 && errno == EINTR) {
    }
    if (ended < 0) return end;
    // Without WUNTRACED, waitpid reports only ended children, so what was not signalled has
    // exited.
    if (WIFSIGNALED(status)) {
        end.kind = ProcessEnd::Kind::Signalled;
        end.code = WTERMSIG(status);
    } else {
        end.kind = ProcessEnd::Kind::Exited;
        end.code = WEXITSTATUS(status);
    }
    return end;
}

std::string ErrorText(int errorNumber) { return std::strerror(errorNumber); }

std::string SignalText(int signalNumber) {
    const char* text = ::strsignal(signalNumber);
    return text == nullptr ? "signal " + std::to_string(signalNumber) : text;
}

std::string ExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    // readlink writes no terminating zero, hence the explicit length.
    const std::string whole(path, static_cast<size_t>(length));
    const size_t slash = whole.find_last_of('/');
    // /opt/bin/tool gives /opt/bin; /tool gives / and not an empty text.
    return slash == std::string::npos ? std::string() : whole.substr(0, slash == 0 ? 1 : slash);
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
    if (value.empty())
        ::unsetenv(name.c_str());
    else
        ::setenv(name.c_str(), value.c_str(), 1);
}

std::string EnvironmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::string() : std::string(value);
}

long CurrentProcessId() { return static_cast<long>(::getpid()); }

bool RunOnlyOnProcessors(const std::vector<int>& processors) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int processor : processors) {
        // CPU_SET has room for numbers below CPU_SETSIZE only; returning here leaves the affinity
        // untouched.
        if (processor < 0 || processor >= CPU_SETSIZE) return false;
        CPU_SET(processor, &set);
    }
    return !processors.empty() && ::sched_setaffinity(0, sizeof set, &set) == 0;
}

int ProcessorCount() { return static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)); }

bool ProcessIsAlive(long processId) {
    if (processId <= 0) return false;
    // Signal 0 only checks that the process exists. EPERM means that it does but belongs to
    // another user, so ESRCH alone counts as ended.
    if (::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH) return false;
    // A zombie has ended, though its id stays taken until it is reaped. Without
    // a process file system nothing more can be told.
    unsigned long long ticks = 0;
    return ProcessStartTicks(processId, &ticks) || !IsDirectory("/proc/self");
}

long WaitProgramPeakMemoryKiB(long processId) { return WaitProgramUsage(processId).peakKiB; }

// wait4 reaps the child as waitpid does but also fills in its usage; the exit status is dropped.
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
    // User 1 s 250000 us and system 0 s 500000 us give 1000 + 750 = 1750 ms.
    result.cpuMilliseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    return result;
}

}  // namespace platform
