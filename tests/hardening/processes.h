// Programs started without waiting, for tests that kill them or run several at
// once. Their standard streams go to /dev/null.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace hardening {

// The started process, or -1.
pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& workDir = "");

// Waits for the process up to the test helper's deadline (killing it then);
// its exit status, or 128 + the signal that ended it.
int Wait(pid_t pid);

// Ends the process at once (SIGKILL) and reaps it.
void Kill(pid_t pid);

}  // namespace hardening
