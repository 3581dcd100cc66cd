#include "platform/paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace platform {

std::string NativePath(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(NativePath(path), error);
    if (error) return NativePath(path);
    return absolute.string();
}

}  // namespace platform
