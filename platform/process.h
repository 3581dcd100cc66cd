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

// Starts the program through a launcher (a scheduler's run command, say): the
// launcher's split words come first, then the program path and the split
// parameters. The launcher's first word is looked up on PATH when it names no
// folder. Returns the launcher's process id, or -1 when it could not be started
// (the launcher text is blank, or its program is found nowhere).
long StartProgramThrough(const std::string& launcher, const std::string& program,
                         const std::string& parameters);

// Blocks until the process has ended, without a time limit; no-op for -1.
void WaitProgram(long processId);

// This process's id.
long CurrentProcessId();

// False only when no process of that id runs any more (a process of another
// user counts as running).
bool ProcessIsAlive(long processId);

// Waits as WaitProgram does and returns the ended process's peak resident
// memory in KiB; -1 for -1 or a process that is not this one's child. A child
// is started without copying this process's memory, and the kernel counts this
// process's peak until then as the child's too: measure children of a small
// process.
long WaitProgramPeakMemoryKiB(long processId);

// What an ended child cost: its peak resident memory (as above) and the CPU
// time, user and system, of it and the children it waited for.
struct ProgramUsage {
    long peakKiB = -1;
    double cpuMilliseconds = 0;
};

// Waits as WaitProgram does; a peak of -1 as for WaitProgramPeakMemoryKiB.
ProgramUsage WaitProgramUsage(long processId);

}  // namespace platform
