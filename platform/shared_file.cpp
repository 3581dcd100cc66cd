#include "platform/shared_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"

namespace platform {

namespace {

bool Lock(int descriptor, int operation) {
    while (::flock(descriptor, operation) != 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace

SharedFileUse::SharedFileUse(const std::string& path, bool emptyWhenAlone) {
    m_descriptor = OpenRecordFile(path, O_RDWR);
    if (m_descriptor < 0) return;
    // The exclusive lock is tried before this descriptor holds any lock: a
    // failed non-blocking change of a held lock may drop the lock held.
    if (emptyWhenAlone && Lock(m_descriptor, LOCK_EX | LOCK_NB))
        m_emptied = ::ftruncate(m_descriptor, 0) == 0;
    // From exclusive to shared the lock is let go for a moment; another process
    // may then empty the file once more, but nothing of ours is in it yet.
    Lock(m_descriptor, LOCK_SH);
}

SharedFileUse::~SharedFileUse() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

}  // namespace platform
