// The console: text written to standard output, coloured with ANSI sequences
// only when standard output is a terminal. Colours are console attribute words:
// bits 1 blue, 2 green, 4 red, 8 intensity (10 bright green, 12 bright red, 7 grey).
#pragma once

namespace platform {

// Makes standard output line-buffered, also when it is a file or a pipe, so
// that a user watching a run (through a log viewer, a scheduler's output file
// or a pipe) sees each progress line as it is written. Call before the first
// output.
void LineBufferStandardOutput();

// True when standard output is a terminal.
bool ConsoleIsTerminal();

// True when the process has a standard output to write to (its descriptor is open).
bool StandardOutputOpen();

// Sets the colour of what follows; 7 restores the terminal's normal colour.
void SetConsoleColour(int attributes);

// Writes the text to standard output and flushes it.
void WriteConsole(const char* text);

}  // namespace platform
