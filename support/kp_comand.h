// The program runner: starts a stage program as a process of its own and, when
// asked, waits for its end without a time limit. The program is looked up as
// given, relative to the current folder, and then under ..\Release\; a name that
// ends in ".exe" is also found as a file without the suffix, which is how the
// programs are built here. Not finding the program is a fatal report, after a
// line on the error stream that names the places looked at; a program that fails
// to start is not noticed (there is then nothing to wait for).
#pragma once

#include <string>

class KpComand {
  public:
    // parameters is the whole command-line text of the started program: double
    // quotes group words and are removed, blanks separate arguments, and no
    // other character has a meaning (no shell is involved).
    //
    // A non-blank launcher (a scheduler's run command, say) is started in the
    // program's place, with the program's full path and the parameters after
    // its own words; waiting then waits for the launcher. A launcher that cannot
    // be started is a fatal report, like a program that is not found.
    static void RunProgram(std::string program, const char* parameters, bool wait,
                           const std::string& launcher = std::string());

    // Starts count processes of the program (at least one), all with the same
    // parameters and launcher and without waiting in between, and returns when
    // every one of them has ended.
    static void RunPrograms(std::string program, const char* parameters, int count,
                            const std::string& launcher = std::string());
};
