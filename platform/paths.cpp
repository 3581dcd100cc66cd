/*
 * Rewrites path text, by swapping separators or prefixing the current folder, without checking
 * that the path exists.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace platform {

std::string NativePath(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return path;
    std::vector<char> buffer(4096);
    // getcwd fails when the buffer is too short, so it doubles from 4096 bytes; after a failure at
    // 2 MiB the path is returned unchanged.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (buffer.size() > (1u << 20)) return path;  // no current folder to name
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data()) + "/" + path;
}

}  // namespace platform
