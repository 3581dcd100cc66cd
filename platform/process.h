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
// the new process inherits the current folder, the environment and the
// standard streams. Returns its process id, or -1 when it could not be started
// (no such file, no execute permission, an argument list over the kernel's
// limit), with the system's error number in *startError when given.
long StartProgram(const std::string& program, const std::string& parameters,
                  int* startError = nullptr);

// Starts it as StartProgram does, with its standard output written to the
// file (made anew) instead of this process's: a benchmark keeps the console
// for its own figures.
long StartProgramWithOutput(const std::string& program, const std::string& parameters,
                            const std::string& outputFile);

// Starts the program through a launcher (a scheduler's run command, say): the
// launcher's split words come first, then the program path and the split
// parameters. The launcher's first word is looked up on PATH when it names no
// folder. Returns the launcher's process id, or -1 when it could not be started
// (the launcher text is blank, or its program is found nowhere).
long StartProgramThrough(const std::string& launcher, const std::string& program,
                         const std::string& parameters, int* startError = nullptr);

// How a process ended.
struct ProcessEnd {
    enum class Kind {
        NotStarted,  // there was no process (-1)
        Exited,      // code is its exit status
        Signalled,   // code is the number of the signal that ended it
    };
    Kind kind = Kind::NotStarted;
    int code = 0;
};

// Blocks until the process has ended, without a time limit, and tells how it
// ended; NotStarted for -1 or a process that is not this one's child.
ProcessEnd WaitProgram(long processId);

// The system's text for an error number ("Argument list too long") and for a
// signal number ("Killed").
std::string ErrorText(int errorNumber);
std::string SignalText(int signalNumber);

// The folder of this process's executable, with its symbolic links resolved
// (a program started through a link or found on PATH gives the folder it lies
// in); empty when the system cannot tell.
std::string ExecutableFolder();

// Sets an environment variable for this process and the processes it starts;
// an empty value removes it. The value of one, or empty when it is not set.
void SetEnvironmentValue(const std::string& name, const std::string& value);
std::string EnvironmentValue(const std::string& name);

// This process's id.
long CurrentProcessId();

// Lets this process, and every process it starts from now on, run only on the
// given processors (numbered as the system numbers them). False, leaving the
// affinity as it was, when the list is empty or names no processor this
// process may use. Benchmarks pin what they compare, so that N processes get
// N cores and no more.
bool RunOnlyOnProcessors(const std::vector<int>& processors);

// The number of processors online.
int ProcessorCount();

// False only when no process of that id runs any more (a process of another
// user counts as running). A zombie, ended but not yet reaped by its parent,
// runs no more.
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
