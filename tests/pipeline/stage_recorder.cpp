// A stand-in for a stage program, installed under a stage's name by the program
// tests. It appends a line to "stage_record.txt" in the current folder when it
// starts and another when it ends:
//   start|end <tab> name <tab> argv[0] <tab> pid <tab> milliseconds <tab> arg1 <tab> arg2 ...
// Each line is one append, so the lines of parallel instances never mix and
// their order is the order of the events. Between the two it waits as the
// files of the current folder ask (each wait gives up after 20 seconds, so a
// driver that never lets it go costs a failed test, not a hang):
//   stage_barrier.txt  lines "name count": an instance of that name waits until
//                      count instances of the name have started;
//   stage_hold.txt     line "name count milliseconds": the first instance of
//                      that name to record its start waits until the other
//                      count - 1 have ended, then the milliseconds more, so it
//                      ends last;
//   stage_tally.txt    line "name done already failed": every instance of
//                      that name ends with the summary of those counts, as
//                      the stage programs do (support/input_tally.h);
//   stage_exit.txt     line "name status" ends every instance of that name
//                      with the status, after its end record; a negative
//                      status -n ends it by the signal n instead, before the
//                      end record.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/input_tally.h"

namespace {

const char* kRecord = "stage_record.txt";

std::string NameOf(const char* argv0) {
    const std::string path = argv0;
    const size_t slash = path.find_last_of('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

void Record(const char* event, int argc, char** argv) {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::string line = std::string(event) + "\t" + NameOf(argv[0]) + "\t" + argv[0] + "\t" +
                       std::to_string(::getpid()) + "\t" +
                       std::to_string(now.tv_sec * 1000LL + now.tv_nsec / 1000000);
    for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
    line += "\n";
    const int fd = ::open(kRecord, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    if (::write(fd, line.data(), line.size()) < 0) {
    }
    ::close(fd);
}

// The number of records of the event for the name.
int Count(const std::string& event, const std::string& name) {
    std::ifstream in(kRecord);
    const std::string head = event + "\t" + name + "\t";
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, head.size(), head) == 0) ++count;
    return count;
}

// The process id of the first recorded start of the name.
std::string FirstStarted(const std::string& name) {
    std::ifstream in(kRecord);
    const std::string head = "start\t" + name + "\t";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, head.size(), head) != 0) continue;
        std::istringstream fields(line);
        std::string event, recordedName, argv0, pid;
        std::getline(fields, event, '\t');
        std::getline(fields, recordedName, '\t');
        std::getline(fields, argv0, '\t');
        std::getline(fields, pid, '\t');
        return pid;
    }
    return std::string();
}

void Sleep(int milliseconds) {
    if (milliseconds > 0) ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

// Polls until the condition holds or 20 seconds have passed.
template <typename Condition>
void WaitUntil(Condition condition) {
    for (int i = 0; i < 10000 && !condition(); ++i) Sleep(2);
}

// The numbers given for the name in a file of "name number ..." lines.
bool ReadLineFor(const char* file, const std::string& name, int* first, int* second) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key;
        int a = 0, b = 0;
        if (fields >> key >> a && key == name) {
            fields >> b;
            *first = a;
            if (second != nullptr) *second = b;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Record("start", argc, argv);
    const std::string name = NameOf(argv[0]);

    int barrier = 0;
    if (ReadLineFor("stage_barrier.txt", name, &barrier, nullptr))
        WaitUntil([&] { return Count("start", name) >= barrier; });

    int count = 0, extra = 0;
    if (ReadLineFor("stage_hold.txt", name, &count, &extra)) {
        // The first started is the one a driver that waits only for the last
        // started would leave running.
        if (FirstStarted(name) == std::to_string(::getpid())) {
            WaitUntil(
                [&] { return Count("start", name) >= count && Count("end", name) >= count - 1; });
            Sleep(extra);
        }
    }

    std::ifstream tallies("stage_tally.txt");
    for (std::string line; std::getline(tallies, line);) {
        std::istringstream fields(line);
        std::string key;
        int done = 0, already = 0, failed = 0;
        if (fields >> key >> done >> already >> failed && key == name)
            InputTally(done, already, failed).PrintSummary(name.c_str(), "done");
    }

    int status = 0;
    ReadLineFor("stage_exit.txt", name, &status, nullptr);
    if (status < 0) ::kill(::getpid(), -status);
    Record("end", argc, argv);
    return status;
}
