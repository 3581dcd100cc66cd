/*
 * Checks how a parameter text is split into words and how the peak memory of a finished child
 * process is reported. The memory test runs real programs and compares their peaks with fixed
 * bounds and with this process's own peak.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

namespace {

struct SplitCase {
    const char* text;
    std::vector<std::string> words;
};

TEST(SplitParameters, QuotesGroupAndBlanksSeparate) {
    const std::vector<SplitCase> cases = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"D:\\Work Dir\\x\" \"y\"", {"D:\\Work Dir\\x", "y"}},
        {"*.jpg \"W\"", {"*.jpg", "W"}},
        {"\"\" a", {"", "a"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"; rm -rf $(x) `y`\"", {"; rm -rf $(x) `y`"}},
        {"0.7 0.3", {"0.7", "0.3"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(platform::SplitParameters(c.text), c.words) << c.text;
}

// The peak of the child waited for, not of another child. (A child's peak
// counts this process's peak until the child's start too.)
TEST(WaitProgramPeakMemory, IsTheChildsOwn) {
    // Taken before any child starts, as the base for the bound on the small child.
    struct rusage self {};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &self), 0);
    // The shell keeps 50,000,000 characters in a variable; tr turns the zero bytes into letters
    // because a shell variable cannot hold them.
    const std::string holds = "-c \"x=$(head -c 50000000 /dev/zero | tr '\\0' a); :\"";
    // The large child runs and is waited for first. A peak taken over all children so far would
    // then show up as a far too large value for /bin/true.
    const long large = platform::WaitProgramPeakMemoryKiB(platform::StartProgram("/bin/sh", holds));
    const long small = platform::WaitProgramPeakMemoryKiB(platform::StartProgram("/bin/true", ""));
    EXPECT_GE(large, 50000000 / 1024);
    EXPECT_GT(small, 0);
    EXPECT_LE(small, self.ru_maxrss + 8 * 1024);
    // To waitpid, -1 would mean any child; here it must be answered as a failure.
    EXPECT_EQ(platform::WaitProgramPeakMemoryKiB(-1), -1);
}

}  // namespace
