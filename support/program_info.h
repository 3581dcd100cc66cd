// What every program answers before it looks at its arguments: "--help" asks
// for its usage text, which it then prints and ends with status 0 (the same
// text ends a wrong command line with status 1); "--version" prints one line,
// "<program> <version>", and ends with status 0. Neither touches a file or
// folder.
//
// And what the stage programs that work on earlier stages' outputs share: how
// they end (0: every input done or already done, 2: some failed, each named as
// it happened, 3: nothing to work on) and the checks before their walk.
#pragma once

#include <string>

#include "support/input_tally.h"

namespace program_info {

constexpr const char kVersion[] = "1.0";

enum class Asked {
    Nothing,  // the first argument is neither
    Help,
    Version,  // the version line is printed
};

// What the command line asks for; prints the version line when asked for it.
Asked AskedFor(int argc, char** argv, const char* program);

// The status that ends a program after its usage text.
inline int UsageStatus(Asked asked) { return asked == Asked::Help ? 0 : 1; }

constexpr int kSomeFailed = 2;
constexpr int kNothingToWorkOn = 3;

// True when the working directory is an existing folder; otherwise reports
// "<program>: working directory not found: <wkDir>" on the error stream (a
// stage that reads earlier outputs creates no working directory).
bool WorkingDirectoryFound(const char* program, const std::string& wkDir);

// Reports that the earlier stage's outputs are missing, "<program>: no <what>
// in <where>; <maker> makes them", and gives kNothingToWorkOn.
int NothingToWorkOn(const char* program, const char* what, const std::string& where,
                    const char* maker);

// How a walk ends: kSomeFailed when an input failed, 0 otherwise.
int WalkStatus(const InputTally& tally);

}  // namespace program_info
