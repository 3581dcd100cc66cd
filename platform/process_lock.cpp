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

struct Helper {
    long processId = 0;
    unsigned long long startTicks = 0;
};

struct LockHolder {
    std::string host;
    long processId = 0;
    unsigned long long startTicks = 0;
    long long startSeconds = 0;
    std::vector<Helper> helpers;  // "<pid>:<start ticks>" after the four fields
};

std::string LockText(const LockHolder& holder) {
    std::string text = holder.host + " " + std::to_string(holder.processId) + " " +
                       std::to_string(holder.startTicks) + " " +
                       std::to_string(holder.startSeconds);
    for (const Helper& helper : holder.helpers)
        text += " " + std::to_string(helper.processId) + ":" + std::to_string(helper.startTicks);
    return text + "\n";
}

bool ParseLock(const std::vector<unsigned char>& bytes, LockHolder* holder) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    if (!(in >> holder->host >> holder->processId >> holder->startTicks >> holder->startSeconds) ||
        holder->processId <= 0)
        return false;
    for (std::string word; in >> word;) {
        Helper helper;
        char colon = 0;
        std::istringstream fields(word);
        if (!(fields >> helper.processId >> colon >> helper.startTicks) || colon != ':')
            return false;
        holder->helpers.push_back(helper);
    }
    return true;
}

// The process of this computer runs still, and is the one that started then.
bool StillRuns(long processId, unsigned long long startTicks) {
    unsigned long long ticks = 0;
    return ProcessStartTicks(processId, &ticks) && ticks == startTicks;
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
    if (StillRuns(holder.processId, holder.startTicks)) return false;
    // A holder killed while its helpers (the processes it started) work on
    // holds the lock until they have ended too.
    for (const Helper& helper : holder.helpers)
        if (StillRuns(helper.processId, helper.startTicks)) return false;
    return true;
}

}  // namespace

FolderLock::Result FolderLock::Take() {
    if (m_held) return Result::Taken;
    LockHolder self{
        ThisHostName(), CurrentProcessId(), 0, static_cast<long long>(std::time(nullptr)), {}};
    ProcessStartTicks(self.processId, &self.startTicks);
    const std::string text = LockText(self);
    m_selfText = text;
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
            if (holder.host == ThisHostName() && !StillRuns(holder.processId, holder.startTicks))
                m_holder += ", which has ended while processes it started still run";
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

void FolderLock::Renew(const std::vector<long>& helpers) {
    if (!m_held) return;
    std::vector<unsigned char> content;
    // Only a lock that is still ours is renewed; one taken over is left.
    if (!ReadWholeFile(m_path, &content) || std::string(content.begin(), content.end()) != m_text)
        return;
    std::string text = m_selfText.substr(0, m_selfText.size() - 1);  // less its line feed
    for (long processId : helpers) {
        unsigned long long ticks = 0;
        if (ProcessStartTicks(processId, &ticks))
            text += " " + std::to_string(processId) + ":" + std::to_string(ticks);
    }
    text += "\n";
    if (WriteFileAtomically(m_path, std::vector<unsigned char>(text.begin(), text.end()), false))
        m_text = text;
}

void FolderLock::Release() {
    if (!m_held) return;
    m_held = false;
    std::vector<unsigned char> content;
    if (ReadWholeFile(m_path, &content) && std::string(content.begin(), content.end()) == m_text)
        RemoveFile(m_path);
}

}  // namespace platform
