#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

void LineBufferStandardOutput() { std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }

bool ConsoleIsTerminal() {
    // Asked once per process, so a later redirection goes unnoticed.
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return terminal;
}

bool StandardOutputOpen() { return ::fcntl(STDOUT_FILENO, F_GETFD) != -1; }

void SetConsoleColour(int attributes) {
    if (!ConsoleIsTerminal()) return;
    std::fflush(stdout);
    if (attributes == 7) {
        std::fputs("\033[0m", stdout);
        return;
    }
    // The console's blue-green-red bits map onto ANSI's red-green-blue order.
    const int ansi =
        ((attributes & 4) ? 1 : 0) | ((attributes & 2) ? 2 : 0) | ((attributes & 1) ? 4 : 0);
    // Attribute 10 is 8 + 2: base 90 plus 2 gives code 92, bright green.
    std::printf("\033[%dm", ((attributes & 8) ? 90 : 30) + ansi);
}

void WriteConsole(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace platform
