/*
 * Asks the system for the computer's name and keeps one copy, made fit for file names, for the
 * life of the process.
 */
#include "platform/host_name.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace platform {

bool GetHostName(char* buffer, size_t size, int* errorCode) {
    if (size == 0) return false;
    if (::gethostname(buffer, size) != 0) {
        *errorCode = errno;
        return false;
    }
    // gethostname need not terminate a name it had to cut.
    buffer[size - 1] = '\0';
    return true;
}

const std::string& ThisHostName() {
    static const std::string name = [] {
        char buffer[256];
        int errorCode = 0;
        if (!GetHostName(buffer, sizeof buffer, &errorCode) || buffer[0] == '\0')
            return std::string("localhost");
        std::string text = buffer;
        // "my host" becomes "my_host". The cast matters because isalnum is undefined for negative
        // char values.
        for (char& c : text)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
                c = '_';
        return text;
    }();
    return name;
}

}  // namespace platform
