/*
 * Thin wrappers over the shared test helpers; Kill waits after its SIGKILL, so that the ended
 * child does not stay a zombie.
 */
#include "tests/hardening/processes.h"

#include <signal.h>

#include "tests/test_support.h"

namespace hardening {

pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& workDir) {
    return static_cast<pid_t>(testing_support::Start(program, args, workDir));
}

int Wait(pid_t pid) { return testing_support::Wait(pid); }

void Kill(pid_t pid) {
    ::kill(pid, SIGKILL);
    Wait(pid);
}

}  // namespace hardening
