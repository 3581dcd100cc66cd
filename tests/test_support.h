// Helpers shared by the tests: scratch folders, files, and running a built
// program as a user would, with its output and exit status captured.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under /tmp, removed with everything in it when the object dies.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const;

  private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
// Names of the entries of a folder (no "." or ".."), sorted.
std::vector<std::string> ListDir(const std::string& path);

// How long a program started by a test may run before the test kills it
// (QUENDA_RUN_DEADLINE_SECONDS, longer in the sanitizer build): a program that
// hangs fails its test within seconds instead of holding the suite.
int RunDeadlineSeconds();

struct RunResult {
    int status = -1;  // exit status; 128 + signal number when killed by a signal
    long pid = -1;    // the process id it ran under
    std::string out;  // standard output
    std::string err;  // standard error; a note at its end when the deadline killed it
    bool timedOut = false;
};

// Runs program with args (no shell), in the folder workDir ("" keeps the
// current one), standard input from /dev/null, and waits for it up to the
// deadline; a program still running then is killed (status 128 + 9).
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& workDir = "");

// Starts the program the same way without waiting; its standard output and
// error go to the files named ("" for /dev/null). The process id, or -1.
long Start(const std::string& program, const std::vector<std::string>& args,
           const std::string& workDir = "", const std::string& outPath = "",
           const std::string& errPath = "");

// Waits for a started process up to the deadline and kills it when it is still
// running then. Its exit status, or 128 + the signal that ended it; -1 when it
// is no child of this process. *timedOut (when given) tells whether it was killed.
int Wait(long pid, bool* timedOut = nullptr);

// A child process that has ended and that nobody reaps (a zombie) until the
// caller Waits for it; -1 when none could be made.
long StartZombie();

// For tests of files the program may not read: a root test process reads
// everything, so when it runs as root the program runs as the unprivileged user
// nobody (through setpriv), with every folder below openFolder opened to all so
// that it can work there; a program in a build tree that nobody cannot reach
// runs from a copy. Not root: the same as Run. Unavailable (no setpriv, or no
// copy that user can start): false, and the test skips.
bool CanRunUnprivileged(const std::string& program, std::string* why);
RunResult RunUnprivileged(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workDir, const std::string& openFolder);

// The JPEG file's bytes with an EXIF orientation tag put in front of its
// picture data (6: a camera held upright, turn a quarter clockwise to show it).
std::string WithExifOrientation(const std::string& jpeg, int orientation);

// Full path of a built program: QUENDA_PROGRAM_DIR + "/" + name.
std::string ProgramPath(const std::string& name);

}  // namespace testing_support
