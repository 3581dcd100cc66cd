#include "support/kp_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file_system.h"

namespace {

char g_message[1024];
char g_timeStamp[64];
char g_formatBuffer[1024];

constexpr const char* kSource = ".\\KpLog";
constexpr const char* kFileCheck = "Assertion: \"\"file != NULL failed";
// Lies outside the range of the unsigned short attributes a caller can pass, so no colour is
// mistaken for it.
constexpr int kNoColour = -1;

}  // namespace

KpLog::KpLog(const char* fileName, bool append) : m_hConsole(-1), m_fileName(fileName) {
    if (!append) {
        // Emptied as a record file: never through a symbolic link.
        if (!platform::EmptyRecordFile(m_fileName))
            platform::FatalError(platform::kStsInternal, "KpLog::KpLog", kFileCheck, kSource, 18);
    }
    if (platform::StandardOutputOpen()) m_hConsole = 1;
    if (m_hConsole < 0)
        platform::FatalError(platform::kStsInternal, "KpLog::KpLog",
                             "Assertion: \"\"m_hConsole != NULL failed", kSource, 27);
}

void KpLog::Write(int attributes, const char* prefixText, const char* format, va_list args,
                  const char* function, int line) {
    const bool isError = *prefixText != '\0';  // only LogError writes a prefix
    if (attributes != kNoColour) platform::SetConsoleColour(attributes);

    std::tm local;
    int milliseconds = 0;
    platform::LocalTimeNow(&local, &milliseconds);
    std::strftime(g_timeStamp, sizeof g_timeStamp, "%y/%m/%d %H:%M:%S", &local);

    // The record goes to the file in one write, so that records of processes
    // appending to the same file at once never mix inside a line.
    const size_t prefixLength = std::strlen(prefixText);
    std::memcpy(g_message, prefixText, prefixLength + 1);
    std::vsnprintf(g_message + prefixLength, sizeof g_message - prefixLength, format, args);
    char record[1024 + 80];
    const int recordLength =
        std::snprintf(record, sizeof record, "[%s:%03d] %s", g_timeStamp, milliseconds, g_message);
    if (platform::AppendRecord(m_fileName,
                               std::string(record, static_cast<size_t>(recordLength))) ==
        platform::AppendResult::NotOpened)
        platform::FatalError(platform::kStsInternal, function, kFileCheck, kSource, line);

    // An error keeps its whole text: the name it gives is what the user needs.
    if (!isError && std::strlen(g_message) >= 79) {
        g_message[79] = '\n';
        g_message[80] = '\0';
    }
    platform::WriteConsole(g_message);
    if (attributes != kNoColour) platform::SetConsoleColour(7);
}

void KpLog::LogLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(kNoColour, "", format, args, "KpLog::LogLine", 73);
    va_end(args);
}

void KpLog::LogLine(unsigned short attributes, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(attributes, "", format, args, "KpLog::LogLine", 99);
    va_end(args);
}

void KpLog::LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(12, "Error: ", format, args, "KpLog::LogError", 128);
    va_end(args);
}

char* FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_formatBuffer, sizeof g_formatBuffer, format, args);
    va_end(args);
    return g_formatBuffer;
}

std::string FormatWhole(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative length reports a formatting error and gives an empty text.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}

bool CreatePath(const char* path) {
    // Paths of any length: a copy cut to a fixed buffer would create a folder
    // under a cut-off name and report it as the one asked for.
    // Slashes separate folders as backslashes do: the file system takes both.
    const std::string whole = path;
    // Parents come first: "a\b/c" creates "a", then "a\b", then the whole path. The parents'
    // results are ignored, since they may already exist.
    for (size_t at = whole.find_first_of("\\/"); at != std::string::npos;
         at = whole.find_first_of("\\/", at + 1))
        platform::MakeDirectory(whole.substr(0, at));
    return platform::MakeDirectory(whole);
}
