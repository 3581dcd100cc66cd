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

struct RunResult {
    int status = -1;  // exit status; 128 + signal number when killed by a signal
    long pid = -1;    // the process id it ran under
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs program with args (no shell), in the folder workDir ("" keeps the
// current one), standard input from /dev/null.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& workDir = "");

// The JPEG file's bytes with an EXIF orientation tag put in front of its
// picture data (6: a camera held upright, turn a quarter clockwise to show it).
std::string WithExifOrientation(const std::string& jpeg, int orientation);

// Full path of a built program: QUENDA_PROGRAM_DIR + "/" + name.
std::string ProgramPath(const std::string& name);

}  // namespace testing_support
