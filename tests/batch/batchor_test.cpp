// Batchor run as a user runs it: the built Quenda, linked into the Release folder
// beside the run folder, over recording stand-in stage programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_name.h"
#include "platform/process.h"
#include "platform/process_lock.h"
#include "tests/pipeline/stand_in_run.h"
#include "tests/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// Batchor reads the section of Batchor.ini that bears the host's name, so WriteBatch and the
// expected messages take the name from here and the tests hold on whichever machine runs them.
std::string HostName() {
    char host[100];
    int errorCode = 0;
    EXPECT_TRUE(platform::GetHostName(host, sizeof host, &errorCode));
    return host;
}

// Quenda sections that each run the mask-matching stage once, with their own
// name as the mask, so that the records tell which section ran.
const char* kQuendaSettings =
    "CPU_CORE = 1\nAffineWeight = 0.5\nContouring = true\n"
    "[zero]\nWorkingDirectory = W0\nMaskImg = zero\n"
    "[two]\nWorkingDirectory = W2\nMaskImg = two\n"
    "[three]\nWorkingDirectory = W3\nMaskImg = three\n"
    "[four]\nWorkingDirectory = W4\nMaskImg = four\n"
    "[five]\nWorkingDirectory = W5\nMaskImg = five\n"
    "[minus]\nWorkingDirectory = W-1\nMaskImg = minus\n";

// Each test gets a fresh fixture, so the records and logs start empty there. Within one test they
// are not reset: a second run adds to the stage records and to the Quenda log, and later
// expectations count the earlier runs in.
class BatchorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        run.InstallStages();
        run.InstallProgram("Quenda");
        run.WriteRunFile("set.ini", kQuendaSettings);
    }

    // The keys are placed straight before the section lines, so they must end with a newline.
    // Section1 is left out of the fixed list: a test whose range takes in 1 has to supply it, as
    // the double quote test does.
    void WriteBatch(const std::string& keys) {
        run.WriteRunFile("Batchor.ini", "[" + HostName() + "]\nQuendaSetting = set.ini\n" + keys +
                                            "Section-1 = minus\nSection0 = zero\nSection2 = two\n"
                                            "Section3 = three\nSection4 = four\nSection5 = five\n");
    }

    // The masks of the Contourer starts, in order: which sections ran.
    std::vector<std::string> SectionsRun() const {
        // The first argument of a Contourer start is its mask, which kQuendaSettings sets to the
        // section's own name. A settings file without Contouring leaves this list empty, whatever
        // ran.
        std::vector<std::string> masks;
        for (const StageRecord& r : run.Events("start", "Contourer")) masks.push_back(r.args.at(0));
        return masks;
    }

    std::vector<std::string> BatchLog() const {
        return LogMessages(ReadFile(run.InRun("Batchor.log")));
    }

    StandInRun run;
};

// End is exclusive: Start = 2 and End = 5 run the sections 2, 3 and 4, though Section5 is defined.
// The extra argument must change nothing, and the older log must be gone afterwards.
TEST_F(BatchorTest, RunsTheSectionsFromStartBelowEnd) {
    WriteBatch("Start = 2\nEnd = 5\n");
    run.WriteRunFile("Batchor.log", "an older batch\n");
    const auto result = run.Run("Batchor", {"ignored"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(SectionsRun(), (std::vector<std::string>{"two", "three", "four"}));

    const std::vector<std::string> names = {"two", "three", "four"};
    std::string expectedOut =
        "Load setting (fileName = Batchor.ini, section = " + HostName() + ")\n";
    // The search for each command begins where the one before ended, so the commands must appear
    // in running order and not merely be present.
    size_t at = 0;
    for (const std::string& name : names) {
        const std::string command = "Quenda.exe \"set.ini\" \"ZLogBatchor.txt\" \"" + name + "\"\n";
        const size_t found = result.out.find(command, at);
        // This has to stop the test, since the next line would otherwise add to npos and wrap
        // round to a meaningless position.
        ASSERT_NE(found, std::string::npos) << command << result.out;
        at = found + command.size();
    }
    EXPECT_EQ(result.out.compare(0, expectedOut.size(), expectedOut), 0) << result.out;

    const auto log = BatchLog();
    // Three messages for each of the three sections: the start at 3i, the minutes at 3i + 1 and
    // the status at 3i + 2. The size is asserted first because the loop indexes by it.
    ASSERT_EQ(log.size(), 9u);
    for (size_t i = 0; i < names.size(); ++i) {
        // The number is the section's key number, not a count of runs: i = 0 gives "2th". The
        // ending is "th" for every number.
        EXPECT_EQ(log[3 * i], "Start processing the " + std::to_string(i + 2) +
                                  "th section: " + names[i] + "\n");
        EXPECT_EQ(log[3 * i + 2], "Section " + names[i] + ": Quenda ended with status 0\n");
        const std::string& end = log[3 * i + 1];
        const std::string head = "Using ";
        const std::string tail = " minutes to process section " + names[i] + "\n";
        // The minutes are what remains between head and tail. Were the line no longer than both
        // together, the unsigned subtraction below could wrap, or the number would be empty.
        ASSERT_GT(end.size(), head.size() + tail.size()) << end;
        EXPECT_EQ(end.substr(0, head.size()), head);
        EXPECT_EQ(end.substr(end.size() - tail.size()), tail);
        // A number, whatever the run took.
        const std::string minutes = end.substr(head.size(), end.size() - head.size() - tail.size());
        char* rest = nullptr;
        EXPECT_GE(std::strtod(minutes.c_str(), &rest), 0.0);
        // strtod stops at the first character that is not part of a number, so reaching the
        // terminator proves that nothing else stands between head and tail.
        EXPECT_EQ(*rest, '\0') << minutes;
    }

    const auto quendaLog = LogMessages(ReadFile(run.InRun("ZLogBatchor.txt")));
    const std::vector<std::string> expectedQuendaLog = {
        "\tWorking directory: W2\n", "Contourer with mask: two\n",
        "\tWorking directory: W3\n", "Contourer with mask: three\n",
        "\tWorking directory: W4\n", "Contourer with mask: four\n"};
    EXPECT_EQ(quendaLog, expectedQuendaLog);

    // A second batch: its own log starts afresh, the Quenda log collects both.
    WriteBatch("Start = 0\nEnd = 1\n");
    EXPECT_EQ(run.Run("Batchor", {}).status, 0);
    const auto second = BatchLog();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0], "Start processing the 0th section: zero\n");
    // Six messages of the first batch and two more for section zero.
    EXPECT_EQ(LogMessages(ReadFile(run.InRun("ZLogBatchor.txt"))).size(), 8u);
}

TEST_F(BatchorTest, ASectionStartsWhenEveryProcessOfTheOneBeforeHasEnded) {
    // This replaces the settings from SetUp. Contouring is not set, so the order is read from all
    // records rather than from SectionsRun.
    run.WriteRunFile("set.ini",
                     "CPU_CORE = 3\nMaskMend = true\n[two]\nWorkingDirectory = W2\n"
                     "[three]\nWorkingDirectory = W3\n");
    run.Hold("MaskMender", 3, 300);  // the first started of section two ends last
    WriteBatch("Start = 2\nEnd = 4\n");
    EXPECT_EQ(run.Run("Batchor", {}).status, 0);
    // Section two's six events, then section three's.
    std::vector<std::string> sections;
    // The first argument is the working directory here, which tells the two sections apart.
    for (const StageRecord& r : run.Records()) sections.push_back(r.args.at(0));
    // Had section three started while a held process of section two was still running, a W3 record
    // would stand before the last W2 one.
    EXPECT_EQ(sections, (std::vector<std::string>{"W2", "W2", "W2", "W2", "W2", "W2", "W3", "W3",
                                                  "W3", "W3", "W3", "W3"}));
}

// The three cases are End equal to Start, End below Start, and an End that is no number. The last
// gives a limit not above 0, and without a report, as the empty error stream shows.
TEST_F(BatchorTest, NothingRunsWhenEndIsNotAboveStart) {
    for (const char* keys :
         {"Start = 2\nEnd = 2\n", "Start = 3\nEnd = 1\n", "Start = 0\nEnd = abc\n"}) {
        SCOPED_TRACE(keys);
        WriteBatch(keys);
        run.WriteRunFile("Batchor.log", "an older batch\n");
        const auto result = run.Run("Batchor", {});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // The log is opened, and so emptied, before the range is looked at: even a batch without
        // sections wipes the older one's messages.
        EXPECT_EQ(ReadFile(run.InRun("Batchor.log")), "");
        EXPECT_TRUE(SectionsRun().empty());
    }
}

TEST_F(BatchorTest, MissingStartAndEndAreReadAsZero) {
    // No Start: it is read once and the batch starts at 0.
    WriteBatch("End = 1\n");
    auto result = run.Run("Batchor", {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "No validate setting parameter with key = Start\n");
    EXPECT_EQ(SectionsRun(), std::vector<std::string>{"zero"});

    EXPECT_EQ(BatchLog().at(0), "Error: No Start in section " + HostName() + " of Batchor.ini\n");

    // No End: it is read again on every pass, and the limit is 0; the batch
    // that can run no section of its own ends with status 1.
    WriteBatch("Start = -1\n");
    // The first pass reads End as 0 and runs section -1, since -1 is below 0. The second pass
    // reads it again, finds 0 not below 0 and stops, which makes two reports.
    result = run.Run("Batchor", {});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "No validate setting parameter with key = End\n"
              "No validate setting parameter with key = End\n");
    // The "zero" comes from the first run of this test; the second added just "minus".
    EXPECT_EQ(SectionsRun(), (std::vector<std::string>{"zero", "minus"}));
    EXPECT_EQ(BatchLog().at(0), "Error: No End in section " + HostName() + " of Batchor.ini\n");
    EXPECT_EQ(BatchLog().at(1), "Start processing the -1th section: minus\n");
}

// Every run's end is recorded; the batch goes on, and ends with status 1.
TEST_F(BatchorTest, AFailingQuendaRunIsRecordedAndFailsTheBatch) {
    // No settings file exists at this path, so both Quenda runs fail. The backslashes must reach
    // the command line unchanged.
    run.WriteRunFile("Batchor.ini", "[" + HostName() +
                                        "]\nQuendaSetting = D:\\p\\set.ini\nStart = 0\nEnd = 2\n"
                                        "Section0 = night\nSection1 = day\n");
    const auto result = run.Run("Batchor", {});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("Quenda.exe \"D:\\p\\set.ini\" \"ZLogBatchor.txt\" \"night\"\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("Quenda.exe \"D:\\p\\set.ini\" \"ZLogBatchor.txt\" \"day\"\n"),
              std::string::npos);
    const auto log = BatchLog();
    // Three messages for each of the two sections and the closing count. A failed run still gets
    // its minutes line, at 1 and 4, before its error, at 2 and 5.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[4].rfind("Using ", 0), 0u);
    EXPECT_NE(log[4].find(" minutes to process section day\n"), std::string::npos);
    for (const size_t at : {2, 5}) {
        const std::string section = at == 2 ? "night" : "day";
        const std::string head = "Error: Section " + section + ": ../Release/Quenda (process ";
        // The process number differs from run to run, so the text before it and the text after it
        // are checked separately.
        EXPECT_EQ(log[at].substr(0, head.size()), head);
        EXPECT_NE(log[at].find(") ended with status 1\n"), std::string::npos) << log[at];
    }
    EXPECT_EQ(log[6], "Error: 2 of 2 sections failed\n");
}

// A second Batchor in the folder runs nothing and leaves the first one's log.
TEST_F(BatchorTest, ASecondBatchInTheFolderEndsAtOnce) {
    WriteBatch("Start = 0\nEnd = 1\n");
    run.WriteRunFile("Batchor.log", "the first batch's\n");
    {
        // The lock is held by the test's own process, which is why the message must name the
        // current process. The enclosing block ends its life, and with it the lock, before the
        // next run.
        platform::FolderLock live(run.InRun(".Batchor.lock"));
        ASSERT_EQ(live.Take(), platform::FolderLock::Result::Taken);
        const auto result = run.Run("Batchor", {});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("Another Batchor works in this folder (process " +
                                  std::to_string(platform::CurrentProcessId()) + " on host "),
                  std::string::npos)
            << result.err;
        // The lock must be taken before the log is opened, because opening empties it and would
        // destroy the running batch's messages.
        EXPECT_EQ(ReadFile(run.InRun("Batchor.log")), "the first batch's\n");
        EXPECT_TRUE(SectionsRun().empty());
    }
    // Its holder gone, the batch runs, and leaves no lock behind.
    EXPECT_EQ(run.Run("Batchor", {}).status, 0);
    EXPECT_EQ(SectionsRun(), std::vector<std::string>{"zero"});
    EXPECT_FALSE(testing_support::FileExists(run.InRun(".Batchor.lock")));
}

// Values with a double quote would split Quenda's command line: refused, by key.
TEST_F(BatchorTest, AValueWithADoubleQuoteIsRefused) {
    // The range is 0 to 2. The refused section 1 is skipped and section 2 still runs, but the
    // batch ends with status 1.
    WriteBatch("Start = 0\nEnd = 3\nSection1 = tw\"o\n");
    auto result = run.Run("Batchor", {});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(SectionsRun(), (std::vector<std::string>{"zero", "two"}));
    const auto log = BatchLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Error: The value of Section1 holds a double quote, which would split "
                        "Quenda's command line; the section is not run\n"),
              log.end());

    // Written in full because WriteBatch fixes QuendaSetting. That value goes into every command,
    // so a quote in it stops the whole batch, and the log holds this one error with no start line.
    run.WriteRunFile("Batchor.ini", "[" + HostName() +
                                        "]\nQuendaSetting = se\"t.ini\nStart = 0\n"
                                        "End = 1\nSection0 = zero\n");
    result = run.Run("Batchor", {});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(BatchLog(), std::vector<std::string>{
                              "Error: The value of QuendaSetting holds a double quote, which would "
                              "split Quenda's command line; no section is run\n"});
}

// Batchor started by its path finds the Quenda beside it.
TEST_F(BatchorTest, QuendaIsFoundBesideBatchor) {
    // With the Release copy gone, the run can succeed only through the copy placed in bin next to
    // Batchor.
    std::filesystem::remove(run.root() + "/Release/Quenda");
    run.CopyProgram("Quenda", "bin");
    WriteBatch("Start = 0\nEnd = 1\n");
    const auto result = run.RunAt(run.CopyProgram("Batchor", "bin"), {});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(SectionsRun(), std::vector<std::string>{"zero"});
}

// If the name were cut anywhere on its way from Batchor.ini to Quenda, it would match no section
// of set.ini and no Contourer would start for it. The mask is short so that the record is easy to
// compare.
TEST_F(BatchorTest, LongSectionNameReachesQuendaWhole) {
    const std::string section(1100, 'n');
    run.WriteRunFile("set.ini", std::string(kQuendaSettings) + "[" + section +
                                    "]\nWorkingDirectory = WL\nMaskImg = long\n");
    WriteBatch("Start = 7\nEnd = 8\nSection7 = " + section + "\n");
    const auto result = run.Run("Batchor", {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(SectionsRun(), std::vector<std::string>{"long"});
}

// The three failures follow the order of Batchor's own steps: settings first, then the log, then
// the first program start. What each leaves behind shows how far the run came.
TEST_F(BatchorTest, FatalReports) {
    // No Batchor.ini: the report of the store; the old log stays as it was.
    run.WriteRunFile("Batchor.log", "an older batch\n");
    auto result = run.Run("Batchor", {});
    EXPECT_EQ(result.status, 1);
    // An exact match: the "Load setting" line must not appear when the file is missing.
    EXPECT_EQ(result.out, "Log file: Batchor.ini do not exist\n");
    EXPECT_NE(result.err.find(FatalReport("KpSetting::KpSetting",
                                          "Assertion: \"\"\"Log File exist\" == NULL failed",
                                          ".\\KpSetting", 10)),
              std::string::npos);
    EXPECT_EQ(ReadFile(run.InRun("Batchor.log")), "an older batch\n");

    // Batchor.log cannot be made.
    WriteBatch("Start = 0\nEnd = 1\n");
    std::filesystem::remove(run.InRun("Batchor.log"));
    // A directory under the log's name makes opening the file fail. The file left from the first
    // case has to be removed before it can be created.
    std::filesystem::create_directory(run.InRun("Batchor.log"));
    result = run.Run("Batchor", {});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(FatalReport("KpLog::KpLog", "Assertion: \"\"file != NULL failed",
                                          ".\\KpLog", 18)),
              std::string::npos);
    EXPECT_TRUE(SectionsRun().empty());

    // No Quenda: the runner's report, after the start line and the command
    // (from a copy of Batchor away from the build, which holds a Quenda).
    std::filesystem::remove(run.InRun("Batchor.log"));
    // The blocking directory is gone by now, so the log can be made and the run gets as far as
    // looking for Quenda.
    std::filesystem::remove(run.root() + "/Release/Quenda");
    result = run.RunAt(run.CopyProgram("Batchor", "bin"), {});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("Quenda.exe \"set.ini\" \"ZLogBatchor.txt\" \"zero\"\n"),
              std::string::npos);
    EXPECT_NE(result.err.find(FatalReport(
                  "KpComand::RunProgram",
                  "Assertion: \"Program file not exist\"ProgramFileExist == true failed",
                  ".\\KpComand", 38)),
              std::string::npos);
    // A missing program ends Batchor at once, unlike a Quenda that runs and fails: no minutes,
    // status or closing count follows the start line.
    EXPECT_EQ(BatchLog(), std::vector<std::string>{"Start processing the 0th section: zero\n"});
}

}  // namespace
