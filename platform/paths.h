// Paths are built with backslashes throughout the programs; this is the one place
// where such a path is turned into the form the file system understands.
#pragma once

#include <string>

namespace platform {

// The path with every backslash turned into a slash.
std::string NativePath(const std::string& path);

}  // namespace platform
