// Paths are built with backslashes throughout the programs; this is the one place
// where such a path is turned into the form the file system understands.
#pragma once

#include <string>

namespace platform {

// The path with every backslash turned into a slash.
std::string NativePath(const std::string& path);

// The path made absolute against the current folder (an absolute path, one
// that begins with a separator, is returned as it is). Backslashes stay.
std::string AbsolutePath(const std::string& path);

}  // namespace platform
