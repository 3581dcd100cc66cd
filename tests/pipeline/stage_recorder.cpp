// A stand-in for a stage program, installed under a stage's name by the program
// tests. It appends a line to "stage_record.txt" in the current folder when it
// starts and another when it ends:
//   start|end <tab> name <tab> argv[0] <tab> pid <tab> milliseconds <tab> arg1 <tab> arg2 ...
// and sleeps in between for the milliseconds written in "stage_sleep.txt"
// (none when that file is missing). Each line is one append, so the lines of
// parallel instances never mix and their order is the order of the events.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void Record(const char* event, int argc, char** argv) {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::string path = argv[0];
    const size_t slash = path.find_last_of('/');
    std::string line = std::string(event) + "\t" +
                       path.substr(slash == std::string::npos ? 0 : slash + 1) + "\t" + path +
                       "\t" + std::to_string(::getpid()) + "\t" +
                       std::to_string(now.tv_sec * 1000LL + now.tv_nsec / 1000000);
    for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
    line += "\n";
    const int fd = ::open("stage_record.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    if (::write(fd, line.data(), line.size()) < 0) {
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    Record("start", argc, argv);
    int sleepMilliseconds = 0;
    std::ifstream("stage_sleep.txt") >> sleepMilliseconds;
    if (sleepMilliseconds > 0) ::usleep(static_cast<useconds_t>(sleepMilliseconds) * 1000);
    Record("end", argc, argv);
    return 0;
}
