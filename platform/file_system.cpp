#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/file_names.h"
#include "platform/host_name.h"
#include "platform/paths.h"

namespace platform {

// stat follows symbolic links, so a link whose target is gone counts as absent, and so does a path
// whose folder may not be searched.
bool PathExists(const std::string& path) {
    struct stat info;
    return ::stat(NativePath(path).c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return ::stat(NativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    if (::stat(NativePath(a).c_str(), &first) == 0 && ::stat(NativePath(b).c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return NativePath(a) == NativePath(b);
}

// mkdir fails on a name that exists, so of several processes making the same folder one gets true.
// The umask narrows the mode.
bool MakeDirectory(const std::string& path) { return ::mkdir(NativePath(path).c_str(), 0777) == 0; }

namespace {

// A path cut after its last backslash or slash: the folder text as given
// (empty for the current folder) and the last part.
struct SplitPath {
    std::string folderText;
    std::string name;
};

// The separator stays with the folder, so that folderText + name rebuilds a path without adding
// one: "in\a.jpg" gives "in\" and "a.jpg", and "/a.jpg" keeps "/" as its folder.
SplitPath SplitAtLastSeparator(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos) return {std::string(), path};
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// The names of a folder's entries other than "." and ".."; none when it cannot be read.
std::vector<std::string> EntryNames(const std::string& folderText) {
    std::vector<std::string> names;
    const std::string folder = folderText.empty() ? "." : NativePath(folderText);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no particular order; PathIgnoringCase relies on this one to pick the same
    // entry each time when several differ only in case.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<FoundFile> FindFiles(const std::string& pattern, std::vector<std::string>* refused) {
    const SplitPath split = SplitAtLastSeparator(pattern);
    std::vector<FoundFile> found;
    for (const std::string& name : EntryNames(split.folderText)) {
        if (!NameMatches(split.name, name)) continue;
        if (name.find('\\') == std::string::npos)
            found.push_back({name, split.folderText + name});
        else if (refused != nullptr)
            refused->push_back(split.folderText + name);
    }
    return found;
}

std::string RefusedNameLine(const std::string& path) {
    return "Can't take file " + path +
           ": its name holds a backslash, which the programs read as a folder separator; "
           "rename the file\n";
}

std::vector<FoundFile> FindFiles(const std::string& pattern) {
    std::vector<std::string> refused;
    std::vector<FoundFile> found = FindFiles(pattern, &refused);
    if (!refused.empty()) {
        std::fflush(stdout);
        for (const std::string& path : refused) std::fputs(RefusedNameLine(path).c_str(), stderr);
        std::fflush(stderr);
    }
    return found;
}

std::string PathIgnoringCase(const std::string& path) {
    // An exact spelling wins and spares listing the folder.
    if (PathExists(path)) return path;
    const SplitPath split = SplitAtLastSeparator(path);
    // A path that ends in a separator has no last part to compare.
    if (split.name.empty()) return path;
    for (const std::string& name : EntryNames(split.folderText))
        if (SameNameIgnoringCase(name, split.name)) return split.folderText + name;
    return path;
}

std::string TemporaryNameBeside(const std::string& path) {
    // The count separates calls within the process, atomically in case threads make names at once.
    // On host "pc" in process 41, the first name beside "out\a.jpg" is "out/a.jpg.part-pc-41-0",
    // the next one ends in "-1".
    static std::atomic<unsigned> counter{0};
    return NativePath(path) + ".part-" + ThisHostName() + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

namespace {

bool WriteAll(int fd, const unsigned char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                         bool exclusive) {
    return WriteFileAtomically(path, bytes.data(), bytes.size(), exclusive);
}

bool WriteFileAtomically(const std::string& path, const unsigned char* bytes, size_t size,
                         bool exclusive) {
    const std::string target = NativePath(path);
    const std::string temporary = TemporaryNameBeside(target);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes, size);
    const bool closed = ::close(fd) == 0;
    bool placed = false;
    if (written && closed) {
        if (exclusive) {
            // link() fails when the target exists: the claim is atomic, on a
            // network file system too. There a link whose reply was lost can
            // report a failure although it was made; the temporary file's link
            // count tells.
            placed = ::link(temporary.c_str(), target.c_str()) == 0;
            struct stat info;
            if (!placed && ::stat(temporary.c_str(), &info) == 0 && info.st_nlink == 2)
                placed = true;
        } else {
            placed = ::rename(temporary.c_str(), target.c_str()) == 0;
        }
    }
    if (exclusive || !placed) ::unlink(temporary.c_str());
    return placed;
}

bool SecondsSinceModified(const std::string& path, double* seconds) {
    struct stat info;
    if (::stat(NativePath(path).c_str(), &info) != 0) return false;
    // The nanosecond difference may be negative and corrects the whole seconds: from 8.9 to 10.2
    // it is 2 - 0.7 = 1.3 seconds.
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    *seconds = static_cast<double>(now.tv_sec - info.st_mtim.tv_sec) +
               static_cast<double>(now.tv_nsec - info.st_mtim.tv_nsec) / 1e9;
    return true;
}

int OpenRecordFile(const std::string& path, int flags) {
    // Not through a symbolic link, which could send the records out of the
    // working directory; and nothing but a regular file (a FIFO would block the
    // open, hence the non-blocking one).
    const int fd = ::open(NativePath(path).c_str(),
                          flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool EmptyRecordFile(const std::string& path) {
    const int fd = OpenRecordFile(path, O_WRONLY | O_TRUNC);
    return fd >= 0 && ::close(fd) == 0;
}

AppendResult AppendRecord(const std::string& path, const std::string& record) {
    const int fd = OpenRecordFile(path, O_WRONLY | O_APPEND);
    if (fd < 0) return AppendResult::NotOpened;
    // One write call: a retry of a cut-off rest could land after another
    // process's record, so a short write is a failure.
    ssize_t n = 0;
    do {
        n = ::write(fd, record.data(), record.size());
    } while (n < 0 && errno == EINTR);
    const bool closed = ::close(fd) == 0;
    return n == static_cast<ssize_t>(record.size()) && closed ? AppendResult::Appended
                                                              : AppendResult::NotWritten;
}

bool RemoveFile(const std::string& path) { return ::unlink(NativePath(path).c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
    return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes) {
    bytes->clear();
    const std::string found = PathIgnoringCase(path);
    if (IsDirectory(found)) return false;
    FILE* file = std::fopen(NativePath(found).c_str(), "rb");
    if (file == nullptr) return false;
    // Room for the whole file at once, where its size can be told: a large
    // file read into a buffer grown step by step is copied over and over.
    struct stat info;
    if (::fstat(fileno(file), &info) == 0 && info.st_size > 0)
        bytes->reserve(static_cast<size_t>(info.st_size));
    unsigned char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

}  // namespace platform
