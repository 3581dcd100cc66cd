// How file names are compared: as the programs' home platform does, without
// regard to case (for every letter, not only ASCII; names are UTF-8) and with
// '*' and '?' as the only wildcards. A byte that is not part of a valid UTF-8
// sequence stands for itself.
#pragma once

#include <string>

namespace platform {

// True when the name matches the pattern: '*' stands for any run of
// characters, '?' for exactly one character, every other character (brackets
// included) for itself, compared without regard to case.
bool NameMatches(const std::string& pattern, const std::string& name);

// True when the two names differ at most in case.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// The name in a form that is equal for two names exactly when they differ at
// most in case (a key for looking names up as SameNameIgnoringCase compares).
std::u32string CaseFolded(const std::string& name);

}  // namespace platform
