// The computer's name, as the network layer reports it.
#pragma once

#include <cstddef>

namespace platform {

// Writes the host name (terminated) into the buffer; false on failure, with the
// error code in *errorCode.
bool GetHostName(char* buffer, size_t size, int* errorCode);

}  // namespace platform
