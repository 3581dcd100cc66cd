// The regular expression (POSIX extended, as death tests use it) of a fatal
// report on the error stream: source name, line, status -3, message, function.
#pragma once

#include <string>

inline std::string EscapeForRegex(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

inline std::string FatalPattern(const std::string& function, const std::string& message,
                                const std::string& sourceName, int line) {
    return EscapeForRegex(sourceName + ":" + std::to_string(line) +
                          ": error: (-3:Internal error) " + message + " in function '" + function +
                          "'");
}
