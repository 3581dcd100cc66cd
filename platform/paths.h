// Paths are built with backslashes throughout the programs; this is the one place
// where such a path is turned into the form the file system understands.
#pragma once

#include <string>

namespace platform {

// The path with every backslash turned into a slash.
std::string NativePath(const std::string& path);

// The native path made absolute: a relative one is put after the current
// folder, as it stands (a ".." in it is left for the file system to follow).
std::string AbsolutePath(const std::string& path);

}  // namespace platform
