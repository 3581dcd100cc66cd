/*
 * Runs built programs for tests and gathers what they leave behind. Run makes a scratch folder,
 * has Start spawn the program with its output going to files there, has Wait reap it, then reads
 * the files back before the folder goes. When the test process is root, RunUnprivileged sends the
 * same Run through setpriv, on the program or on a copy kept in a static scratch folder. A pid
 * from Start or StartZombie has to be handed to Wait, which reaps the child.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";
// The unprivileged user and group of Debian.
constexpr const char* kNobody = "65534";

std::vector<std::string> AsNobody(const std::string& program,
                                  const std::vector<std::string>& args) {
    // These are setpriv's arguments without its own name, which Start puts in front. Clearing the
    // groups drops root's supplementary ones, and "--" keeps setpriv from taking the program's
    // options as its own.
    std::vector<std::string> words = {std::string("--reuid=") + kNobody,
                                      std::string("--regid=") + kNobody, "--clear-groups", "--",
                                      program};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// Declared ahead because its definition needs Run, which comes further down.
bool NobodyCanRun(const std::string& program);

// The program as the user nobody can start it: the build tree itself where
// nobody reaches it, else a copy in a folder open to all (a checkout below a
// folder closed to other users, as a root CI may have). The programs need
// nothing of the build tree beside them. Empty when neither works.
std::string ReachableProgram(const std::string& program) {
    if (NobodyCanRun(program)) return program;
    // Static, so a copy outlives the call and serves later runs; the folder is removed when the
    // test process exits.
    static ScratchDir copies;
    const std::string copy = copies / std::filesystem::path(program).filename().string();
    std::error_code failed;
    if (!FileExists(copy)) {
        // mkdtemp makes the folder with mode 0700, so without this step nobody could not enter it
        // to start the copy.
        std::filesystem::permissions(copies.path(), std::filesystem::perms::all, failed);
        std::filesystem::copy_file(program, copy, failed);
        if (!failed) std::filesystem::permissions(copy, std::filesystem::perms::all, failed);
    }
    return !failed && NobodyCanRun(copy) ? copy : std::string();
}

}  // namespace

ScratchDir::ScratchDir() {
    // A writable array, since mkdtemp replaces the X's in place with the name it chose.
    char pattern[] = "/tmp/quenda-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error code, a failed removal is ignored instead of throwing out of a destructor,
    // which would end the test process.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string ScratchDir::operator/(const std::string& relative) const {
    return m_path + "/" + relative;
}

std::string ReadFile(const std::string& path) {
    // A file that can't be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    // The temporary stream closes at the end of this statement, so a program started next sees the
    // whole content.
    std::ofstream(path, std::ios::binary) << content;
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

int RunDeadlineSeconds() { return QUENDA_RUN_DEADLINE_SECONDS; }

long Start(const std::string& program, const std::vector<std::string>& args,
           const std::string& workDir, const std::string& outPath, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.empty() ? "/dev/null" : outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.empty() ? "/dev/null" : errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added, so relative outPath and errPath are opened from the
    // test's own folder before the child moves to workDir.
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number and leaves pid unspecified on failure, hence the reset
    // to -1.
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

long StartZombie() {
    const long pid = Start("/bin/true", {});
    if (pid <= 0) return -1;
    // Its end is awaited, not timed: the state field after the command name.
    for (int i = 0; i < RunDeadlineSeconds() * 1000; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The last ") " is sought because a command name may itself hold parentheses. In "4711
        // (true) Z 1" it is found at 10, and the state letter stands at 12.
        const size_t nameEnd = text.rfind(") ");
        if (nameEnd != std::string::npos && text.compare(nameEnd + 2, 1, "Z") == 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // On giving up, the child is still reaped, so no process is left over.
    Wait(pid);
    return -1;
}

int Wait(long pid, bool* timedOut) {
    if (timedOut != nullptr) *timedOut = false;
    // waitpid and kill read 0 and negative ids as groups of processes, so such a pid must not get
    // past here.
    if (pid <= 0) return -1;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(RunDeadlineSeconds());
    // The pause doubles from 0.2 ms to at most 20 ms: short programs are noticed quickly and long
    // ones polled rarely.
    auto pause = std::chrono::microseconds(200);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (done == static_cast<pid_t>(pid)) break;
        // An interrupted call goes on to the deadline check and another try; other errors, such as
        // no such child, end the wait.
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ::waitpid(static_cast<pid_t>(pid), &status, 0);
            if (timedOut != nullptr) *timedOut = true;
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    // Without WUNTRACED only ended children are reported, so a status that is not an exit is a
    // signal: SIGKILL gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& workDir) {
    ScratchDir capture;
    const std::string outPath = capture / "out";
    const std::string errPath = capture / "err";
    RunResult result;
    result.pid = Start(program, args, workDir, outPath, errPath);
    // When the start failed, status and pid stay -1 and there is nothing to wait for.
    if (result.pid > 0) result.status = Wait(result.pid, &result.timedOut);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    if (result.timedOut)
        result.err += "\n[test] " + program + " killed after " +
                      std::to_string(RunDeadlineSeconds()) + " s\n";
    return result;
}

namespace {

bool NobodyCanRun(const std::string& program) {
    // Asked as nobody, because root's own check would ignore folders closed to others. A setpriv
    // that fails to start gives -1, which also counts as no.
    return Run(kSetpriv, AsNobody("/usr/bin/test", {"-x", program})).status == 0;
}

}  // namespace

bool CanRunUnprivileged(const std::string& program, std::string* why) {
    if (::geteuid() != 0) return true;
    if (::access(kSetpriv, X_OK) != 0) {
        *why = "running as root without setpriv to run the program as another user";
        return false;
    }
    // Any copy made here is found again by RunUnprivileged, which relies on this check having
    // passed: it uses the returned path without testing for empty.
    if (ReachableProgram(program).empty()) {
        *why = "the user nobody can neither reach " + program + " nor a copy of it";
        return false;
    }
    return true;
}

RunResult RunUnprivileged(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workDir, const std::string& openFolder) {
    if (::geteuid() != 0) return Run(program, args, workDir);
    std::error_code ignored;
    std::filesystem::permissions(openFolder, std::filesystem::perms::all, ignored);
    // Only folders are opened; files keep their modes, so one a test made unreadable stays
    // unreadable to nobody.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(openFolder, ignored))
        if (entry.is_directory(ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::all, ignored);
    return Run(kSetpriv, AsNobody(ReachableProgram(program), args), workDir);
}

std::string ProgramPath(const std::string& name) {
    return std::string(QUENDA_PROGRAM_DIR) + "/" + name;
}

std::string WithExifOrientation(const std::string& jpeg, int orientation) {
    // Lengths are given explicitly because the bytes contain zeros, at which a plain literal would
    // stop. The orientation is the low byte of a big-endian short, padded to the entry's four-byte
    // value field.
    const std::string tiff = std::string("MM\0\x2a\0\0\0\x08", 8) +        // header
                             std::string("\0\x01", 2) +                    // one entry
                             std::string("\x01\x12\0\x03\0\0\0\x01", 8) +  // orientation, one short
                             std::string(1, '\0') + static_cast<char>(orientation) +
                             std::string("\0\0", 2) + std::string("\0\0\0\0", 4);  // no next IFD
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker: 6 + 26 bytes of payload give
    // 34, written as 0x00 0x22.
    const size_t length = payload.size() + 2;
    const std::string app1 = std::string("\xFF\xE1") + static_cast<char>(length >> 8) +
                             static_cast<char>(length & 0xFF) + payload;
    // The new segment goes right after the two-byte start-of-image marker, which must stay first.
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

}  // namespace testing_support
