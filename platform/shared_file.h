// A file that several processes use at once, such as a log that parallel
// instances of one program append to. Each user holds a shared lock on the file
// (flock, on a descriptor of its own) for its whole life; other opens and closes
// of the file, such as a log's appends, leave the lock alone. A user that finds
// no other may empty the file: a new run starts afresh, and a run never empties
// what the other processes of the same run have written.
#pragma once

#include <string>

namespace platform {

class SharedFileUse {
  public:
    // Opens the file, creating it when missing, and takes the shared lock
    // (waiting only while another user briefly holds it alone). With
    // emptyWhenAlone set, the file is emptied first if no other process holds
    // the lock: under an exclusive lock taken without waiting, then turned into
    // the shared one before any record of this process is written.
    SharedFileUse(const std::string& path, bool emptyWhenAlone);
    ~SharedFileUse();
    SharedFileUse(const SharedFileUse&) = delete;
    SharedFileUse& operator=(const SharedFileUse&) = delete;

    // False when the file could not be opened (or is a symbolic link or no
    // regular file: see OpenRecordFile); nothing is locked then.
    bool Opened() const { return m_descriptor >= 0; }
    // True when this object emptied the file.
    bool Emptied() const { return m_emptied; }

  private:
    int m_descriptor = -1;
    bool m_emptied = false;
};

}  // namespace platform
