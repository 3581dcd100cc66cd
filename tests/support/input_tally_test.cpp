// The stage totals Quenda prints: one line per stage over the records of all
// its processes, counting inputs rather than the processes' reports of them.
#include "support/input_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Expected {
    std::string program;
    int done, alreadyDone, failed, processes;
};

TEST(SumRecords, CountsEachInputOnceOverTheProcesses) {
    const std::string u = "\x1f";
    const struct {
        const char* what;
        std::string text;
        std::vector<Expected> expected;
    } cases[] = {
        {"three processes share 12 inputs; one input fails in each of them",
         "Cutter\tcut out\t4\t7\t1\tbad.jpg\n"
         "Cutter\tcut out\t3\t8\t1\tbad.jpg\n"
         "Cutter\tcut out\t4\t7\t1\tbad.jpg\n",
         {{"Cutter", 11, 0, 1, 3}}},
        {"inputs done before the run, two failures",
         "Intaker\timported\t2\t9\t1\ta.jpg\n"
         "Intaker\timported\t1\t9\t2\ta.jpg" +
             u + "b.jpg\n",
         {{"Intaker", 3, 7, 2, 2}}},
        {"records without names, as an older stage program writes them, add up",
         "MaskMender\trefined\t5\t0\t1\n"
         "MaskMender\trefined\t0\t5\t1\n",
         {{"MaskMender", 5, 0, 2, 2}}},
        {"two programs, in the order they first appear; broken lines left out",
         "Saliencer\tcut\t2\t0\t0\t\n"
         "Saliencer\tcut\tx\t0\t0\t\n"
         "Partitioner\tpartitioned\t2\t0\t0\t\n"
         "Saliencer\tcut\t0\t2\n",
         {{"Saliencer", 2, 0, 0, 1}, {"Partitioner", 2, 0, 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<TallyTotal> totals = SumRecords(c.text);
        ASSERT_EQ(totals.size(), c.expected.size());
        for (size_t i = 0; i < totals.size(); ++i) {
            EXPECT_EQ(totals[i].program, c.expected[i].program);
            EXPECT_EQ(totals[i].tally.Count(InputOutcome::Done), c.expected[i].done);
            EXPECT_EQ(totals[i].tally.Count(InputOutcome::AlreadyDone), c.expected[i].alreadyDone);
            EXPECT_EQ(totals[i].tally.Count(InputOutcome::Failed), c.expected[i].failed);
            EXPECT_EQ(totals[i].processes, c.expected[i].processes);
        }
    }
}

}  // namespace
