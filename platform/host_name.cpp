#include "platform/host_name.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool GetHostName(char* buffer, size_t size, int* errorCode) {
    if (size == 0) return false;
    if (::gethostname(buffer, size) != 0) {
        *errorCode = errno;
        return false;
    }
    buffer[size - 1] = '\0';
    return true;
}

}  // namespace platform
