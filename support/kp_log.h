// The log: every message goes, behind a time-stamped prefix, to the end of a log
// file and, without the prefix, to the console (cut to 79 characters and a line
// feed, except an error, which the console shows whole), optionally in a
// colour. No file stays open between writes: each write opens the file in
// append mode and closes it, so records of parallel processes interleave whole.
// Every failure to open the file is a fatal report.
//
// Also here: FormatText, printf into one shared buffer, and CreatePath, which
// creates a directory with its missing parents. None of this is thread-safe.
#pragma once

#include <cstdarg>
#include <string>

class KpLog {
  public:
    // append false empties the file now; append true leaves it until the first write.
    KpLog(const char* fileName, bool append);

    void LogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogLine(unsigned short attributes, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  private:
    void Write(int attributes, const char* prefixText, const char* format, va_list args,
               const char* function, int line);

    int m_hConsole;          // standard output's descriptor
    const char* m_fileName;  // the caller's text, kept for the object's life
};

// Formats into a process-wide buffer of 1024 characters (at most 1023 kept) and
// returns it; the next call overwrites it.
char* FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same formatting without a length limit, for texts that must arrive whole
// (command lines handed to other programs, which a cut would send elsewhere).
std::string FormatWhole(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Creates every prefix of the path that ends before a backslash or a slash,
// then the whole path; true only when this call created the whole path's directory.
bool CreatePath(const char* path);
