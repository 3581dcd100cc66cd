// Preloaded into the programs that claim_contention_bench starts: counts the
// process's link() calls (every exclusive create is one) and those that failed
// because the name was already taken, that is, the claims it lost. At exit it
// appends one line "pid calls lost" to the file named by QUENDA_LINK_COUNTS.
// A measuring aid of the benchmark only; no program is built with it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long g_calls = 0;
long g_lost = 0;

__attribute__((destructor)) void Report() {
    const char* file = std::getenv("QUENDA_LINK_COUNTS");
    if (file == nullptr) return;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%ld %ld %ld\n", static_cast<long>(::getpid()),
                                g_calls, g_lost);
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    if (::write(fd, line, static_cast<size_t>(n)) < 0) {
    }
    ::close(fd);
}

}  // namespace

extern "C" int link(const char* from, const char* to) {
    using LinkFunction = int (*)(const char*, const char*);
    static const LinkFunction real = reinterpret_cast<LinkFunction>(::dlsym(RTLD_NEXT, "link"));
    const int result = real(from, to);
    const int error = errno;
    ++g_calls;
    if (result != 0 && error == EEXIST) ++g_lost;
    errno = error;
    return result;
}
