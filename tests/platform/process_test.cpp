/*
 * Starts real children from /bin and writes lock files into scratch folders to check splitting of
 * parameters, starting and waiting for programs, and a folder lock kept in a file. A start gives a
 * process id, or -1 on failure, and that value goes straight into a wait, which must cope with -1
 * as well. The lock tests build on the same calls: children of /bin/true supply the ids of an
 * ended and of an unreaped process, which are then written into lock files as holders.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/host_name.h"
#include "platform/process_lock.h"
#include "tests/test_support.h"

namespace {

struct SplitCase {
    const char* text;
    std::vector<std::string> words;
};

// Quotes may open in the middle of a word: a"b c"d gives the single word "ab cd". An empty pair of
// quotes still makes a word, while blanks alone make none. Backslashes, $ and backticks come
// through as plain text, since no shell sees the parameters at this stage.
TEST(SplitParameters, QuotesGroupAndBlanksSeparate) {
    const std::vector<SplitCase> cases = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"D:\\Work Dir\\x\" \"y\"", {"D:\\Work Dir\\x", "y"}},
        {"*.jpg \"W\"", {"*.jpg", "W"}},
        {"\"\" a", {"", "a"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"; rm -rf $(x) `y`\"", {"; rm -rf $(x) `y`"}},
        {"0.7 0.3", {"0.7", "0.3"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(platform::SplitParameters(c.text), c.words) << c.text;
}

// The peak of the child waited for, not of another child. (A child's peak
// counts this process's peak until the child's start too.)
TEST(WaitProgramPeakMemory, IsTheChildsOwn) {
    struct rusage self {};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &self), 0);
    // tr turns the zero bytes into letters because a shell variable cannot hold zero bytes. The
    // shell then keeps 50,000,000 bytes in x, so its peak must reach at least 48828 KiB.
    const std::string holds = "-c \"x=$(head -c 50000000 /dev/zero | tr '\\0' a); :\"";
    const long large = platform::WaitProgramPeakMemoryKiB(platform::StartProgram("/bin/sh", holds));
    const long small = platform::WaitProgramPeakMemoryKiB(platform::StartProgram("/bin/true", ""));
    EXPECT_GE(large, 50000000 / 1024);
    EXPECT_GT(small, 0);
    // The small child runs after the large one, so a peak taken over all children waited for so
    // far would show up here. The slack of 8 * 1024 KiB is 8 MiB.
    EXPECT_LE(small, self.ru_maxrss + 8 * 1024);
    EXPECT_EQ(platform::WaitProgramPeakMemoryKiB(-1), -1);
}

// How started processes end, and what a start that fails says.
TEST(WaitProgram, TellsStatusSignalAndFailedStart) {
    using Kind = platform::ProcessEnd::Kind;
    auto end = platform::WaitProgram(platform::StartProgram("/bin/sh", "-c \"exit 3\""));
    EXPECT_EQ(end.kind, Kind::Exited);
    EXPECT_EQ(end.code, 3);
    // $$ reaches sh unexpanded, so the shell kills itself; code then carries the signal number
    // instead of an exit status.
    end = platform::WaitProgram(platform::StartProgram("/bin/sh", "-c \"kill -9 $$\""));
    EXPECT_EQ(end.kind, Kind::Signalled);
    EXPECT_EQ(end.code, 9);
    int error = 0;
    EXPECT_EQ(platform::StartProgram("/no/such/program", "", &error), -1);
    EXPECT_EQ(platform::ErrorText(error), "No such file or directory");
    // One argument of 200000 bytes is over Linux's limit of 128 KiB for a single argument, so the
    // program exists but cannot be executed.
    EXPECT_EQ(platform::StartProgram("/bin/true", std::string(200000, 'a'), &error), -1);
    EXPECT_EQ(platform::ErrorText(error), "Argument list too long");
    EXPECT_EQ(platform::WaitProgram(-1).kind, Kind::NotStarted);
}

// The child's standard output lands in the file, made anew each time, and
// its error stream stays this process's.
TEST(StartProgramWithOutput, WritesTheChildsOutputToTheFile) {
    testing_support::ScratchDir dir;
    const std::string file = dir / "out.txt";
    // Longer than the eight bytes the child writes, so a file opened without truncation would keep
    // a tail of the old text.
    testing_support::WriteFile(file, "an older and longer content\n");
    const auto end = platform::WaitProgram(
        platform::StartProgramWithOutput("/bin/sh", "-c \"echo one; echo two\"", file));
    EXPECT_EQ(end.kind, platform::ProcessEnd::Kind::Exited);
    EXPECT_EQ(testing_support::ReadFile(file), "one\ntwo\n");
}

TEST(RunOnlyOnProcessors, RefusesAListOfNoUsableProcessor) {
    EXPECT_FALSE(platform::RunOnlyOnProcessors({}));
    EXPECT_FALSE(platform::RunOnlyOnProcessors({-1}));
    // 1 << 20 is 1048576, far beyond the 1024 processors a fixed-size cpu_set_t can name.
    EXPECT_FALSE(platform::RunOnlyOnProcessors({1 << 20}));
}

// A process that has ended but is not reaped yet, for as long as the object lives.
class Zombie {
  public:
    Zombie() : m_pid(platform::StartProgram("/bin/true", "")) {
        siginfo_t info{};
        // Waits for its end and leaves it unreaped.
        ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
    }
    // Reaps the child. Until then its id stays occupied and cannot pass to a new process.
    ~Zombie() { platform::WaitProgram(m_pid); }
    long pid() const { return m_pid; }

  private:
    long m_pid;
};

TEST(FolderLock, ALiveHolderKeepsItAnEndedOneIsTakenOver) {
    const std::string host = platform::ThisHostName();
    const std::string self = std::to_string(platform::CurrentProcessId());
    unsigned long long ticks = 0;
    ASSERT_TRUE(platform::ProcessStartTicks(platform::CurrentProcessId(), &ticks));
    // Waited for at once, so unlike the zombie's, this id no longer names a process.
    const long ended = platform::StartProgram("/bin/true", "");
    platform::WaitProgram(ended);
    const Zombie zombie;
    // The call gets the same ticks variable that holds this process's start. A refused call must
    // leave it untouched, because the cases below write it into their lock files.
    EXPECT_FALSE(platform::ProcessStartTicks(zombie.pid(), &ticks));

    using Result = platform::FolderLock::Result;
    struct Case {
        const char* what;
        std::string content;
        double ageSeconds;
        Result expected;
    };
    // The tail of a lock line after host and process id: start ticks, then a time. Helpers may
    // follow as id:ticks pairs; self:1 names a running id with the wrong start, so it counts as
    // ended.
    const std::string now = " 0 1767225600\n";
    const std::vector<Case> cases = {
        {"this process", host + " " + self + " " + std::to_string(ticks) + " 1767225600\n", 0,
         Result::Held},
        {"this process's id, started at another time (a reused id)",
         host + " " + self + " 1 1767225600\n", 0, Result::Taken},
        {"an ended process", host + " " + std::to_string(ended) + now, 0, Result::Taken},
        {"a zombie", host + " " + std::to_string(zombie.pid()) + now, 0, Result::Taken},
        {"an ended holder whose helper runs",
         host + " " + std::to_string(ended) + " 0 1767225600 " + self + ":" +
             std::to_string(ticks) + "\n",
         0, Result::Held},
        {"an ended holder whose helper has ended too",
         host + " " + std::to_string(ended) + " 0 1767225600 " + std::to_string(ended) + ":0 " +
             self + ":1\n",
         0, Result::Taken},
        {"another computer, within the lease", "elsewhere 1" + now, 60, Result::Held},
        {"another computer, past the lease", "elsewhere 1" + now,
         platform::kFolderLockLeaseSeconds + 60, Result::Taken},
        {"an unreadable lock", "garbage\n", 0, Result::Held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchDir dir;
        const std::string path = dir / ".lock";
        testing_support::WriteFile(path, c.content);
        // The two "elsewhere" cases have identical content, so the file's modification time alone
        // tells a lease still running from one that is over.
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() -
                      std::chrono::seconds(static_cast<long long>(c.ageSeconds)));
        {
            // The inner block ends the lock's life before the check below on whether the file is
            // still there.
            platform::FolderLock lock(path);
            EXPECT_EQ(lock.Take(), c.expected);
            if (c.expected == Result::Taken) {
                EXPECT_NE(testing_support::ReadFile(path), c.content);
                EXPECT_NE(lock.Holder(), "");  // the ended holder, for the message
            } else {
                EXPECT_EQ(testing_support::ReadFile(path), c.content);
                // Compares two truths: the unreadable-file text must appear for the garbage case
                // and for no other held one.
                EXPECT_EQ(lock.Holder() == "an unreadable lock file", c.content == "garbage\n")
                    << lock.Holder();
            }
        }
        // Released: removed only when it was this lock's.
        EXPECT_EQ(testing_support::FileExists(path), c.expected == Result::Held);
    }
}

TEST(FolderLock, TakenOnceReleasedForTheNext) {
    testing_support::ScratchDir dir;
    const std::string path = dir / ".lock";
    platform::FolderLock first(path);
    ASSERT_EQ(first.Take(), platform::FolderLock::Result::Taken);
    EXPECT_EQ(first.Holder(), "");
    platform::FolderLock second(path);
    // A second lock object in the same process is refused too, as the recorded holder is alive.
    EXPECT_EQ(second.Take(), platform::FolderLock::Result::Held);
    EXPECT_EQ(second.Holder().rfind("process " + std::to_string(platform::CurrentProcessId()) +
                                        " on host " + platform::ThisHostName() + ", started ",
                                    0),
              0u)
        << second.Holder();
    first.Release();
    EXPECT_EQ(second.Take(), platform::FolderLock::Result::Taken);
    // A folder that cannot hold the file.
    platform::FolderLock nowhere(dir / "missing/.lock");
    // Failed is kept apart from Held, so a caller can tell a lock it cannot create from one that
    // somebody has.
    EXPECT_EQ(nowhere.Take(), platform::FolderLock::Result::Failed);
}

}  // namespace
