#include "platform/process_lock.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_name.h"
#include "platform/process.h"

namespace platform {

bool ProcessStartTicks(long processId, unsigned long long* ticks) {
    if (processId <= 0) return false;
    std::ifstream in("/proc/" + std::to_string(processId) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    // "pid (name) state ..."; the name may hold blanks and parentheses, so
    // the fields are counted from the last ")".
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X") return false;
    // Fields 4 to 21 lie between the state (3) and the start time (22).
    std::string skipped;
    for (int field = 4; field < 22; ++field) fields >> skipped;
    unsigned long long start = 0;
    if (!(fields >> start)) return false;
    *ticks = start;
    return true;
}

namespace {

struct LockHolder {
    std::string host;
    long processId = 0;
    unsigned long long startTicks = 0;
    long long startSeconds = 0;
};

std::string LockText(const LockHolder& holder) {
    return holder.host + " " + std::to_string(holder.processId) + " " +
           std::to_string(holder.startTicks) + " " + std::to_string(holder.startSeconds) + "\n";
}

bool ParseLock(const std::vector<unsigned char>& bytes, LockHolder* holder) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    return static_cast<bool>(in >> holder->host >> holder->processId >> holder->startTicks >>
                             holder->startSeconds) &&
           holder->processId > 0;
}

std::string Describe(const LockHolder& holder) {
    const std::time_t start = static_cast<std::time_t>(holder.startSeconds);
    std::tm local{};
    char when[32] = "";
    if (::localtime_r(&start, &local) != nullptr)
        std::strftime(when, sizeof when, "%y/%m/%d %H:%M:%S", &local);
    return "process " + std::to_string(holder.processId) + " on host " + holder.host +
           ", started " + when;
}

bool HolderHasEnded(const LockHolder& holder, const std::string& path) {
    if (holder.host != ThisHostName()) {
        double age = 0;
        return SecondsSinceModified(path, &age) && age > kFolderLockLeaseSeconds;
    }
    unsigned long long ticks = 0;
    return !ProcessStartTicks(holder.processId, &ticks) || ticks != holder.startTicks;
}

}  // namespace

FolderLock::Result FolderLock::Take() {
    if (m_held) return Result::Taken;
    LockHolder self{ThisHostName(), CurrentProcessId(), 0,
                    static_cast<long long>(std::time(nullptr))};
    ProcessStartTicks(self.processId, &self.startTicks);
    const std::string text = LockText(self);
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    m_holder.clear();
    std::string takenOver;
    // Each pass either takes the lock, finds a live holder, or clears away one
    // that has ended (or a lock released in between) and tries again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (WriteFileAtomically(m_path, bytes, true)) {
            m_text = text;
            m_held = true;
            m_holder = takenOver;
            return Result::Taken;
        }
        std::vector<unsigned char> content;
        if (!ReadWholeFile(m_path, &content)) {
            if (PathExists(m_path)) return Result::Failed;  // a folder in the way, say
            if (attempt > 0) return Result::Failed;
            continue;
        }
        LockHolder holder;
        if (!ParseLock(content, &holder)) {
            m_holder = "an unreadable lock file";
            return Result::Held;
        }
        if (!HolderHasEnded(holder, m_path)) {
            m_holder = Describe(holder);
            return Result::Held;
        }
        // Only one of the processes that found the holder ended moves its file
        // away; what was moved is checked, since another may have taken the
        // lock over between our reading and our move.
        const std::string moved = TemporaryNameBeside(m_path);
        if (!RenameFile(m_path, moved)) continue;
        std::vector<unsigned char> movedContent;
        if (!ReadWholeFile(moved, &movedContent) || movedContent != content) {
            RenameFile(moved, m_path);
            continue;
        }
        RemoveFile(moved);
        takenOver = Describe(holder);
    }
    return Result::Failed;
}

void FolderLock::Renew() {
    if (!m_held) return;
    std::vector<unsigned char> content;
    // Only a lock that is still ours is renewed; one taken over is left.
    if (!ReadWholeFile(m_path, &content) || std::string(content.begin(), content.end()) != m_text)
        return;
    WriteFileAtomically(m_path, std::vector<unsigned char>(m_text.begin(), m_text.end()), false);
}

void FolderLock::Release() {
    if (!m_held) return;
    m_held = false;
    std::vector<unsigned char> content;
    if (ReadWholeFile(m_path, &content) && std::string(content.begin(), content.end()) == m_text)
        RemoveFile(m_path);
}

}  // namespace platform
