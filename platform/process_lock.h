// An exclusive lock that one run holds on a folder, as a lock file that names
// its holder: "<host> <pid> <start ticks> <start time, seconds since 1970>",
// then the processes the holder started and works through ("<pid>:<start
// ticks>" each; see Renew).
// Taking it creates the file exclusively; releasing removes it. A lock whose
// holder has ended is taken over, by the lease rule of the output claims:
// - a holder of this computer has ended when no process of its id runs, when
//   the process of that id is a zombie (ended, not yet reaped), or when it
//   started at another time (the id was reused); and so has each process the
//   holder named as working for it: a holder killed while the processes it
//   started work on in the folder holds it until they have ended too;
// - a holder of another computer is never judged by its process id, only by
//   the age of the lock file, which the holder renews (Renew) while it works:
//   older than the lease, it has ended.
// Of processes that take over one ended holder's lock at once, one succeeds.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// When a process of this computer started, in clock ticks since boot; false
// when no process of that id runs or it is a zombie.
bool ProcessStartTicks(long processId, unsigned long long* ticks);

// How long a lock of another computer holds without being renewed.
constexpr double kFolderLockLeaseSeconds = 6 * 60 * 60;

class FolderLock {
  public:
    enum class Result {
        Taken,   // this process holds the lock
        Held,    // a live holder has it (Holder tells who)
        Failed,  // no lock file can be written there
    };

    explicit FolderLock(std::string lockPath) : m_path(std::move(lockPath)) {}
    ~FolderLock() { Release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Result Take();
    // Rewrites the lock file, so that its age starts again (another computer
    // judges the holder by it), naming the processes of this computer that
    // now work for the holder (none: an empty list). No-op unless held.
    void Renew(const std::vector<long>& helpers = {});
    // Removes the lock file if it is still this process's. No-op unless held.
    void Release();

    // After Held: "process 4711 on host n2, started 27/01/04 03:25:57"; after
    // Taken: the same of an ended holder whose lock was taken over, or empty.
    const std::string& Holder() const { return m_holder; }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
    std::string m_selfText;  // the holder's part of the lock text
    std::string m_text;      // this process's lock text as written, while held
    std::string m_holder;
    bool m_held = false;
};

}  // namespace platform
