// Starting programs. A parameter text becomes an argument vector the way a
// console program's command line does: double quotes group words and are
// removed, blanks and tabs separate arguments. No shell is involved, so no
// character of the text is ever interpreted.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::vector<std::string> SplitParameters(const std::string& parameters);

// Starts the program with the split parameters (argv[0] is the program path);
// the new process inherits the current folder and the standard streams.
// Returns its process id, or -1 when it could not be started.
long StartProgram(const std::string& program, const std::string& parameters);

// Blocks until the process has ended, without a time limit; no-op for -1.
void WaitProgram(long processId);

// This process's id.
long CurrentProcessId();

// False only when no process of that id runs any more (a process of another
// user counts as running).
bool ProcessIsAlive(long processId);

// The largest peak resident memory, in KiB, of this process, and of the ended
// child processes it has waited for (the largest of them).
long PeakMemoryKiB();
long PeakMemoryOfChildrenKiB();

}  // namespace platform
