// The computer's name, as the network layer reports it.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Writes the host name (terminated) into the buffer; false on failure, with the
// error code in *errorCode.
bool GetHostName(char* buffer, size_t size, int* errorCode);

// This computer's name, read once per process, with every character other
// than a letter, digit, ".", "-" or "_" made "_"; "localhost" when it cannot be
// read. Names that processes on several computers write into one folder carry
// it, so that two computers never make the same name.
const std::string& ThisHostName();

}  // namespace platform
