#include "support/kp_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fatal_pattern.h"
#include "tests/support/log_records.h"
#include "tests/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

enum class Operation { Plain, Coloured, Error };

struct WriteCase {
    const char* what;
    Operation operation;
    const char* format;  // with one %s for text
    std::string text;
    std::string file;     // the message part of the file record
    std::string console;  // what standard output receives
};

TEST(KpLog, FileGetsTheWholeMessageConsoleACutCopyOfProgress) {
    const std::string padded = std::string("Saliencer finished.") + std::string(59, ' ');
    const std::vector<WriteCase> cases = {
        {"short line", Operation::Plain, "%s", "hello\n", "hello\n", "hello\n"},
        {"78 characters stay", Operation::Plain, "%s", std::string(78, 'a'), std::string(78, 'a'),
         std::string(78, 'a')},
        {"79 characters get a line feed", Operation::Coloured, "%s", std::string(79, 'a'),
         std::string(79, 'a'), std::string(79, 'a') + "\n"},
        {"%-78s\\n gives an empty line on the console", Operation::Coloured, "%-78s\n",
         "Saliencer finished.", padded + "\n", padded + "\n\n"},
        {"2000 characters", Operation::Plain, "%s", std::string(2000, 'b'), std::string(1023, 'b'),
         std::string(79, 'b') + "\n"},
        {"error prefix", Operation::Error, "%s", "no image\n", "Error: no image\n",
         "Error: no image\n"},
        // An error's console copy keeps the file name at its end.
        {"error of 2000 characters is not cut", Operation::Error, "%s", std::string(2000, 'c'),
         "Error: " + std::string(1016, 'c'), "Error: " + std::string(1016, 'c')},
        {"error of 100 characters", Operation::Error, "%s\n", std::string(100, 'c'),
         "Error: " + std::string(100, 'c') + "\n", "Error: " + std::string(100, 'c') + "\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string path = dir / "log.txt";
        KpLog log(path.c_str(), false);
        testing::internal::CaptureStdout();
        switch (c.operation) {
            case Operation::Plain:
                log.LogLine(c.format, c.text.c_str());
                break;
            case Operation::Coloured:
                log.LogLine(12, c.format, c.text.c_str());
                break;
            case Operation::Error:
                log.LogError(c.format, c.text.c_str());
                break;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
        EXPECT_EQ(LogMessages(ReadFile(path)), std::vector<std::string>{c.file});
    }
}

TEST(KpLog, AppendKeepsTheFileEmptyingClearsIt) {
    ScratchDir dir;
    const std::string path = dir / "log.txt";
    WriteFile(path, "");
    {
        KpLog log(path.c_str(), false);
        log.LogLine("first\n");
    }
    {
        KpLog log(path.c_str(), true);
        // Read before the second write, to show that opening with append leaves the earlier record
        // in place.
        EXPECT_EQ(LogMessages(ReadFile(path)), std::vector<std::string>{"first\n"});
        log.LogLine(10, "second %d\n", 2);
    }
    EXPECT_EQ(LogMessages(ReadFile(path)), (std::vector<std::string>{"first\n", "second 2\n"}));
    // Without append the file is emptied by the constructor itself, before a line is logged.
    KpLog emptied(path.c_str(), false);
    EXPECT_EQ(ReadFile(path), "");

    // With append the file is only created by the first write.
    const std::string fresh = dir / "fresh.txt";
    KpLog later(fresh.c_str(), true);
    EXPECT_FALSE(FileExists(fresh));
    later.LogLine("x");
    EXPECT_EQ(LogMessages(ReadFile(fresh)), std::vector<std::string>{"x"});
}

TEST(KpLog, FileDeletedBetweenWritesIsCreatedAgain) {
    ScratchDir dir;
    const std::string path = dir / "log.txt";
    KpLog log(path.c_str(), false);
    log.LogLine("one\n");
    log.LogError("two\n");
    // On POSIX systems a file held open stays writable after unlink but no longer has a name. The
    // third line can appear under the path only if the file is opened anew for that write.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    log.LogLine("three\n");
    EXPECT_EQ(LogMessages(ReadFile(path)), std::vector<std::string>{"three\n"});
}

TEST(FormatText, SharesOneBufferAndCuts) {
    const char* first = FormatText("%d %s", 1, "one");
    const char* second = FormatText("%s", "two");
    // Both calls return the same address, so the second one overwrites the first text. A caller
    // that needs a result longer has to copy it before the next call.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "two");
    EXPECT_EQ(std::strlen(FormatText("%s", std::string(2000, 'x').c_str())), 1023u);
}

TEST(CreatePath, MakesTheParentsAndTheWholePathDecides) {
    ScratchDir dir;
    const std::string root = dir.path() + "\\";
    EXPECT_TRUE(CreatePath((root + "a\\b\\c").c_str()));
    EXPECT_TRUE(FileExists(dir / "a/b/c"));
    // The result tells whether the last folder was newly made, so false does not mean that the
    // folder is missing.
    EXPECT_FALSE(CreatePath((root + "a\\b\\c").c_str()));  // already there

    EXPECT_FALSE(CreatePath((root + "x\\y\\").c_str()));  // the last creation repeats x\y
    EXPECT_TRUE(FileExists(dir / "x/y"));

    // Slashes separate as backslashes do, alone or mixed with them.
    EXPECT_TRUE(CreatePath((dir.path() + "/p/q/r").c_str()));
    EXPECT_TRUE(FileExists(dir / "p/q/r"));
    EXPECT_TRUE(CreatePath((dir.path() + "/m\\n/o").c_str()));
    EXPECT_TRUE(FileExists(dir / "m/n/o"));
}

TEST(CreatePath, PathsBeyondTheBufferAreCreatedWhole) {
    // Twelve levels of 100 characters: longer than 1023, well within the system's limit.
    ScratchDir dir;
    std::string path = dir.path();
    std::string native = dir.path();
    // Builds the same folder twice, with backslashes for CreatePath and with slashes for checking
    // on disk. The levels are named 'a' to 'l', and with separators they add 12 x 101 = 1212
    // characters to the scratch path.
    for (char level = 'a'; level < 'a' + 12; ++level) {
        path += "\\" + std::string(100, level);
        native += "/" + std::string(100, level);
    }
    ASSERT_GT(path.size(), 1200u);
    EXPECT_TRUE(CreatePath(path.c_str()));
    EXPECT_TRUE(FileExists(native));
    // No directory under a cut-off name beside the last level.
    EXPECT_EQ(ListDir(native.substr(0, native.rfind('/'))),
              std::vector<std::string>{std::string(100, 'a' + 11)});
    EXPECT_FALSE(CreatePath(path.c_str()));
}

// action is a plain function pointer, so the lambdas in the table can't capture and receive the
// path as an argument. line is the number printed in the fatal report, not a position in this
// test.
struct FatalCase {
    const char* what;
    void (*action)(const char* path);
    const char* function;
    const char* message;
    int line;
};

TEST(KpLogDeathTest, UnwritableFileIsAFatalReport) {
    // The odd quotes are part of the text as reported; FatalPattern escapes special characters, so
    // the message is matched literally.
    const char* kFileMessage = "Assertion: \"\"file != NULL failed";
    const std::vector<FatalCase> cases = {
        {"emptying", [](const char* path) { KpLog log(path, false); }, "KpLog::KpLog", kFileMessage,
         18},
        {"plain line", [](const char* path) { KpLog(path, true).LogLine("x\n"); }, "KpLog::LogLine",
         kFileMessage, 73},
        {"coloured line", [](const char* path) { KpLog(path, true).LogLine(10, "x\n"); },
         "KpLog::LogLine", kFileMessage, 99},
        {"error", [](const char* path) { KpLog(path, true).LogError("x\n"); }, "KpLog::LogError",
         kFileMessage, 128},
        {"no standard output",
         [](const char* path) {
             ::close(STDOUT_FILENO);
             // Standard output is closed in the child process that the death test starts, so the
             // test program keeps its own.
             KpLog log(path, true);
         },
         "KpLog::KpLog", "Assertion: \"\"m_hConsole != NULL failed", 27},
    };
    ScratchDir dir;
    const std::string missingFolder = dir / "missing/log.txt";
    const std::string fine = dir / "log.txt";
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The console case needs a usable path, or the file could be what fails. The others get a
        // path in a folder that doesn't exist. With append the constructor does not open the file,
        // so there the report comes from the logging call.
        const std::string& path = c.line == 27 ? fine : missingFolder;
        EXPECT_EXIT(c.action(path.c_str()), testing::ExitedWithCode(1),
                    FatalPattern(c.function, c.message, ".\\KpLog", c.line));
    }
}

}  // namespace
