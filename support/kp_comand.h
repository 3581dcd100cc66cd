// The program runner: starts a stage program as a process of its own and, when
// asked, waits for its end without a time limit. The program is looked up as
// given, relative to the current folder, then under ..\Release\, then in the
// folder of the running program's own executable; a name that ends in ".exe"
// is also found as a file without the suffix, which is how the programs are
// built here. Not finding the program is a fatal report, after a line on the
// error stream that names the places looked at. A program that is found but
// cannot be started, and how a waited-for one ended, are told to the caller.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"

class KpComand {
  public:
    // One start of a program.
    struct ProgramRun {
        std::string path;          // where the program was found
        long processId = -1;       // -1: it could not be started
        int startError = 0;        // the system's error number then
        platform::ProcessEnd end;  // how it ended, once waited for
        // Exited with status 0.
        bool EndedWell() const;
        // "<path> (process <id>) ended with status 3", "... was ended by signal
        // 9 (Killed)", "<path> could not be started: Permission denied".
        std::string Describe() const;
    };

    // parameters is the whole command-line text of the started program: double
    // quotes group words and are removed, blanks separate arguments, and no
    // other character has a meaning (no shell is involved).
    //
    // A non-blank launcher (a scheduler's run command, say) is started in the
    // program's place, with the program's full path and the parameters after
    // its own words; waiting then waits for the launcher. A launcher that cannot
    // be started is a fatal report, like a program that is not found.
    static ProgramRun RunProgram(std::string program, const char* parameters, bool wait,
                                 const std::string& launcher = std::string());

    // Starts count processes of the program (at least one), all with the same
    // parameters and launcher and without waiting in between, and returns when
    // every one of them has ended. A start that fails ends the starting: the
    // last of the runs returned is then the one that could not be started.
    // started, when given, is called with the ids of the started processes
    // before they are waited for.
    static std::vector<ProgramRun> RunPrograms(
        std::string program, const char* parameters, int count,
        const std::string& launcher = std::string(),
        const std::function<void(const std::vector<long>&)>& started = nullptr);
};
