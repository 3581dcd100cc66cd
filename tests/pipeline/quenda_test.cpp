// Quenda run as a user runs it, over stand-in stage programs that record how
// they were started.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "platform/host_name.h"
#include "platform/process.h"
#include "platform/process_lock.h"
#include "tests/pipeline/stand_in_run.h"
#include "tests/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ListDir;
using testing_support::ReadFile;
using Args = std::vector<std::string>;

const char* kUsage =
    "************************* Quenda Usage *************************\n"
    "Quenda setFileName logFileName [section]\n"
    "    setFileName:   Setting file name\n"
    "    logFileName:   Log file name\n"
    "\tsection: section name for log file\n"
    "Example:\n"
    "  Quenda set.ini log.txt\n"
    "*********************************************************************\n";

// The switches are not the program names: Saliencier, Contouring, MaskMend and Cutout start
// Saliencer, Contourer, MaskMender and Cutter. A value that has to precede the switches goes
// before this text, which ends with a newline.
const char* kAllStages =
    "Intaker = true\nSaliencier = true\nPartitioner = true\nContouring = true\nMaskMend = true\n"
    "Cutout = true\n";

// Fills the text with blanks to 78 characters and adds the newline, 79 in all: "Saliencer
// finished." has 19 characters and gets 59 blanks. The text must not be longer than 78, because
// the unsigned difference would wrap round to a huge count.
std::string Padded(const std::string& text) {
    return text + std::string(78 - text.size(), ' ') + "\n";
}

// The section Quenda falls back to when the command line names none; the test that leaves the
// argument out writes a section under this name.
std::string HostName() {
    char host[100];
    int errorCode = 0;
    EXPECT_TRUE(platform::GetHostName(host, sizeof host, &errorCode));
    return host;
}

// gtest makes a new fixture for each test, so settings, log and records don't pass from one test
// to the next. Within a test they do.
class QuendaTest : public ::testing::Test {
  protected:
    void SetUp() override { run.InstallStages(); }

    // Runs Quenda on set.ini with the log log.txt and the section "s".
    testing_support::RunResult RunSection(const std::string& section) {
        // The settings are replaced on each call while log.txt and stage_record.txt stay. A second
        // call in one test therefore runs on its own settings but adds to the earlier log and
        // records.
        run.WriteRunFile("set.ini", "[s]\n" + section);
        return run.Run("Quenda", {"set.ini", "log.txt", "s"});
    }

    StandInRun run;
};

TEST_F(QuendaTest, FewerThanTwoArgumentsPrintTheUsage) {
    for (const Args& args : {Args{}, Args{"set.ini"}}) {
        const auto result = run.Run("Quenda", args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, kUsage);
        // The empty listing shows that the arguments are counted before a log file is made.
        EXPECT_EQ(ListDir(run.RunDir()), std::vector<std::string>{});
    }
}

// Follows one full run through records, log and console. Contourer has no barrier because it is
// started once whatever the core count, so a barrier of four would never fill.
TEST_F(QuendaTest, AllStagesWithFourCores) {
    // A stage's processes wait for each other: only a driver that starts all
    // four before waiting for any gets them past the barrier.
    run.SetBarrier(
        {{"Intaker", 4}, {"Saliencer", 4}, {"Partitioner", 4}, {"MaskMender", 4}, {"Cutter", 4}});
    const auto result = RunSection(std::string("WorkingDirectory = D:\\W\nCPU_CORE = 4\n") +
                                   "SourceImages = D:\\Photos\\*.jpg\nMaskImg = D:\\mask.jpg\n" +
                                   "AffineWeight = 0.3\n" + kAllStages);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");

    // Every process has ended when Quenda has, the last stage's too.
    EXPECT_EQ(run.Events("end").size(), 21u);

    // The folders are the working directory with a backslash and a fixed name added. Contourer's
    // two weights are 1 - AffineWeight and AffineWeight, here 0.7 and 0.3.
    const std::map<std::string, Args> expectedArgs = {
        {"Intaker", {"D:\\Photos\\*.jpg", "D:\\W\\NormorlizedImages"}},
        {"Saliencer", {"*.jpg", "D:\\W"}},
        {"Partitioner", {"D:\\W\\NormorlizedImages\\*.jpg", "D:\\W\\Segment"}},
        {"Contourer", {"D:\\mask.jpg", "D:\\W", "0.7", "0.3"}},
        {"MaskMender", {"D:\\W"}},
        {"Cutter", {"D:\\W"}},
    };
    int stage = -1;  // index into kStages of the stage now running
    std::map<std::string, int> starts, ends;
    // Goes through the records in the order they were written. The first start of a stage must lie
    // further on in kStages and find as many ends as starts: when Partitioner begins, both maps
    // read Intaker 4 and Saliencer 4. A further start of the same stage must come before the first
    // end in it, which proves that its processes ran side by side.
    for (const StageRecord& r : run.Records()) {
        const auto* found =
            std::find(std::begin(StandInRun::kStages), std::end(StandInRun::kStages), r.name);
        const int index = static_cast<int>(found - std::begin(StandInRun::kStages));
        if (r.event == "start") {
            EXPECT_EQ(r.args, expectedArgs.at(r.name)) << r.name;
            EXPECT_EQ(r.argv0, "../Release/" + r.name);
            if (index != stage) {
                EXPECT_GT(index, stage) << "stages out of order at " << r.name;
                // Every process of the stages before has ended.
                EXPECT_EQ(ends, starts) << r.name << " started while the stage before ran";
                stage = index;
            } else {
                EXPECT_EQ(ends.count(r.name), 0u) << r.name << " started after another ended";
            }
            ++starts[r.name];
        } else {
            ++ends[r.name];
        }
    }
    const std::map<std::string, int> expectedCounts = {{"Intaker", 4},     {"Saliencer", 4},
                                                       {"Partitioner", 4}, {"Contourer", 1},
                                                       {"MaskMender", 4},  {"Cutter", 4}};
    EXPECT_EQ(starts, expectedCounts);
    EXPECT_EQ(ends, expectedCounts);

    // Contourer and MaskMender have an opening line but no closing one. The list is compared as a
    // whole, so an extra or missing message fails as surely as a changed one.
    const std::vector<std::string> messages = {
        "\tWorking directory: D:\\W\n",
        "Import input images: \"D:\\Photos\\*.jpg\" \"D:\\W\\NormorlizedImages\"\n",
        Padded("Import and normalize image finished."),
        "Saliencer using 4 core...\n",
        Padded("Saliencer finished."),
        "Partitioner \"D:\\W\\NormorlizedImages\\*.jpg\" \"D:\\W\\Segment\"\n",
        Padded("Partitioner finished."),
        "Contourer with mask: D:\\mask.jpg\n",
        "MaskMender: D:\\W\n",
        "Cutter: D:\\W\n",
        Padded("Cutter finished."),
    };
    EXPECT_EQ(LogMessages(ReadFile(run.InRun("log.txt"))), messages);
    std::string console = "Load setting (fileName = set.ini, section = s)\n";
    // A padded line, 79 characters with its newline, is followed by one more newline on the
    // console that the log doesn't have. It is recognised by its length alone, so no other message
    // in the list may be exactly 79 characters long.
    for (const std::string& m : messages) console += m.size() == 79 ? m + "\n" : m;
    EXPECT_EQ(result.out, console);

    // A second run appends to the same log.
    RunSection("WorkingDirectory = D:\\W\n");
    const auto appended = LogMessages(ReadFile(run.InRun("log.txt")));
    // The second run switches no stage on and logs just its working directory before it ends, so
    // the log grows by one message.
    ASSERT_EQ(appended.size(), messages.size() + 1);
    EXPECT_EQ(appended.back(), messages.front());
}

TEST_F(QuendaTest, CoreCountBelowOneMissingOrNoNumberRunsOneProcess) {
    // Zero, negative and unreadable counts fall back to one process, while 2x gives 2 because its
    // leading digits are taken. Of the rows that fall back, the one without the key is alone in
    // being reported on standard error; an empty value passes silently.
    const std::vector<std::pair<const char*, size_t>> cases = {
        {"CPU_CORE = 0\n", 1},
        {"CPU_CORE = -2\n", 1},
        {"CPU_CORE = abc\n", 1},
        {"CPU_CORE =\n", 1},
        {"", 1},
        {"CPU_CORE = 1\n", 1},
        {"CPU_CORE = 3\n", 3},
        {"CPU_CORE = 2x\n", 2},
    };
    for (const auto& [line, processes] : cases) {
        SCOPED_TRACE(line);
        // Without this the events would add up over the cases, and the third one would count three
        // starts where it expects one.
        std::remove(run.InRun("stage_record.txt").c_str());
        const auto result =
            RunSection(std::string("WorkingDirectory = W\nSaliencier = true\n") + line);
        EXPECT_EQ(result.status, 0);
        // All have ended when Quenda has.
        EXPECT_EQ(run.Events("start", "Saliencer").size(), processes);
        EXPECT_EQ(run.Events("start").size(), processes);  // no Cutout key: no cut-outs
        EXPECT_EQ(run.Events("end", "Saliencer").size(), processes);
        EXPECT_NE(result.out.find("Saliencer using " + std::to_string(processes) + " core...\n"),
                  std::string::npos);
        EXPECT_EQ(result.err,
                  *line == '\0' ? "No validate setting parameter with key = CPU_CORE\n" : "");
    }
}

TEST_F(QuendaTest, CutoutKeysBecomeCutterOptions) {
    // The value png adds no option, so the third row hands on just -clear. With both options the
    // format comes first, and each follows the working directory.
    const std::pair<const char*, Args> cases[] = {
        {"", Args{"W"}},
        {"CutoutFormat = webp\n", Args{"W", "-webp"}},
        {"CutoutFormat = png\nCutoutClearTransparent = true\n", Args{"W", "-clear"}},
        {"CutoutFormat = webp\nCutoutClearTransparent = true\n", Args{"W", "-webp", "-clear"}},
    };
    for (const auto& [lines, expected] : cases) {
        SCOPED_TRACE(lines);
        std::remove(run.InRun("stage_record.txt").c_str());
        const auto result =
            RunSection(std::string("WorkingDirectory = W\nCPU_CORE = 1\nCutout = true\n") + lines);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const std::vector<StageRecord> starts = run.Events("start", "Cutter");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].args, expected);
    }
}

TEST_F(QuendaTest, StageEndsWhenAllItsProcessesHaveEnded) {
    // The first-started import process runs longest; so does a refiner.
    run.Hold("Intaker", 3, 300);
    run.Hold("MaskMender", 3, 300);
    const auto result = RunSection(
        "WorkingDirectory = W\nCPU_CORE = 3\nSourceImages = S\nIntaker = true\nSaliencier = true\n"
        "MaskMend = true\n");
    EXPECT_EQ(result.status, 0);
    const std::vector<StageRecord> records = run.Records();
    // Three stages of three processes, each with a start and an end, make 3 x 3 x 2 = 18 records.
    ASSERT_EQ(records.size(), 18u);
    std::vector<std::string> order;  // the events without the process ids
    for (const StageRecord& r : records) order.push_back(r.event + " " + r.name);
    const auto first = [&](const std::string& event) {
        return std::find(order.begin(), order.end(), event) - order.begin();
    };
    // The reverse search finds the latest match, and its distance from rend is that match's index
    // plus one, hence the - 1. For a match in the final one of 18 records this gives 18 - 1 = 17.
    const auto last = [&](const std::string& event) {
        return order.rend() - std::find(order.rbegin(), order.rend(), event) - 1;
    };
    EXPECT_LT(last("end Intaker"), first("start Saliencer"));
    EXPECT_LT(last("end Saliencer"), first("start MaskMender"));
    EXPECT_EQ(order.back(), "end MaskMender");
    // The held one is the first started, and it ended last.
    EXPECT_EQ(records[static_cast<size_t>(last("end Intaker"))].pid,
              records[static_cast<size_t>(first("start Intaker"))].pid);
}

TEST_F(QuendaTest, OnlyTheExactValueTrueSwitchesAStageOnANearMissIsNamed) {
    const std::string none = "No stage is switched on in section s of set.ini\n";
    std::string otherCase;
    for (const char* key :
         {"Intaker", "Saliencier", "Partitioner", "Contouring", "MaskMend", "Cutout"})
        otherCase +=
            std::string("Stage switch ") + key + " is off: only the value true switches it on\n";
    // A value that differs from true in case alone earns one line per switch, in the order of the
    // keys, and then the line that no stage is on: seven lines for True. The other values are
    // simply off and give that last line alone.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"True", otherCase + none},
        {"TRUE", otherCase + none},
        {"1", none},
        {"yes", none},
        {"", none},
        {"true-ish", none},
    };
    for (const auto& [value, err] : cases) {
        SCOPED_TRACE(value);
        std::string section = "WorkingDirectory = W\nCPU_CORE = 1\n";
        for (const char* key :
             {"Intaker", "Saliencier", "Partitioner", "Contouring", "MaskMend", "Cutout"})
            section += std::string(key) + " = " + value + "\n";
        const auto result = RunSection(section);
        EXPECT_EQ(result.status, 1);  // a run that can produce nothing
        EXPECT_EQ(result.out,
                  "Load setting (fileName = set.ini, section = s)\n\tWorking directory: W\n");
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(run.Records().size(), 0u);
    }
    // The stage keys are the exact names: the programs' names switch nothing,
    // but are named when they would have; the stage that is on runs.
    const auto result = RunSection(
        "WorkingDirectory = W\nCPU_CORE = 1\nSaliencer = true\nMaskMender = TRUE\n"
        "Contourer = false\nPartitioner = true\n");
    EXPECT_EQ(result.status, 0);
    // Contourer = false earns no line, since it would not have switched its stage on either.
    // MaskMender = TRUE does earn one, so under a program's name the case of the value makes no
    // difference to the report.
    EXPECT_EQ(
        result.err,
        "Stage switch Saliencier is off: the key Saliencer names the program, not the switch\n"
        "Stage switch MaskMend is off: the key MaskMender names the program, not the switch\n");
    ASSERT_EQ(run.Events("start").size(), 1u);
    EXPECT_EQ(run.Events("start")[0].name, "Partitioner");
}

TEST_F(QuendaTest, MaskMatchingWeights) {
    // The first weight is one minus the second and isn't held within 0 and 1: AffineWeight = 2
    // gives -1. The numbers are passed in short form, so 1e-5 arrives as 1e-05 and its counterpart
    // as 0.99999. A missing key counts as 0, which leaves the full weight of 1 to the first, and
    // is reported on standard error.
    const std::vector<std::pair<const char*, Args>> cases = {
        {"AffineWeight = 0.25\n", {"0.75", "0.25"}},
        {"AffineWeight = 1e-5\n", {"0.99999", "1e-05"}},
        {"AffineWeight = 2\n", {"-1", "2"}},
        {"", {"1", "0"}},
    };
    for (const auto& [line, weights] : cases) {
        SCOPED_TRACE(line);
        std::remove(run.InRun("stage_record.txt").c_str());
        const auto result = RunSection(
            std::string(
                "WorkingDirectory = W\nCPU_CORE = 1\nMaskImg = m.jpg\nContouring = true\n") +
            line);
        const auto starts = run.Events("start", "Contourer");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].args, (Args{"m.jpg", "W", weights[0], weights[1]}));
        EXPECT_EQ(run.Events("end", "Contourer").size(), 1u);
        EXPECT_EQ(result.err,
                  *line == '\0' ? "No validate setting parameter with key = AffineWeight\n" : "");
    }
}

TEST_F(QuendaTest, SaliencyModelIsPassedOnlyWhenSet) {
    // An empty value counts as none, so Saliencer gets no third argument rather than an empty one.
    // The path with a blank must arrive as one argument. Unlike CPU_CORE, this key may be missing
    // without a word on standard error.
    const std::vector<std::pair<const char*, Args>> cases = {
        {"", {"*.jpg", "W"}},
        {"SaliencyModel =\n", {"*.jpg", "W"}},
        {"SaliencyModel = D:\\My Models\\net.onnx\n", {"*.jpg", "W", "D:\\My Models\\net.onnx"}},
    };
    for (const auto& [line, args] : cases) {
        SCOPED_TRACE(line);
        std::remove(run.InRun("stage_record.txt").c_str());
        const auto result = RunSection(
            std::string("WorkingDirectory = W\nCPU_CORE = 1\nSaliencier = true\n") + line);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const auto starts = run.Events("start", "Saliencer");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].args, args);
    }
}

TEST_F(QuendaTest, WorkingDirectoryIsPassedAsTextNeverToAShell) {
    // A shell that read this text would create a file for each command in it, after the semicolon,
    // in $( ) and in backquotes. The numbers run on through the other settings, so the name of
    // such a file tells which value was read as a command.
    const std::string hostile = "D:\\Work Dir;touch pwned1 $(touch pwned2) `touch pwned3` |x&";
    const auto result =
        RunSection("WorkingDirectory = " + hostile + "\nSourceImages = $(touch pwned4)\n" +
                   "MaskImg = ;touch pwned5\n" + kAllStages);
    EXPECT_EQ(result.status, 0);
    run.WaitForStandIns(6);
    std::map<std::string, Args> args;
    for (const StageRecord& r : run.Events("start")) args[r.name] = r.args;
    EXPECT_EQ(args["Intaker"], (Args{"$(touch pwned4)", hostile + "\\NormorlizedImages"}));
    EXPECT_EQ(args["Saliencer"], (Args{"*.jpg", hostile}));
    EXPECT_EQ(args["Partitioner"],
              (Args{hostile + "\\NormorlizedImages\\*.jpg", hostile + "\\Segment"}));
    EXPECT_EQ(args["Contourer"], (Args{";touch pwned5", hostile, "1", "0"}));
    EXPECT_EQ(args["MaskMender"], Args{hostile});
    EXPECT_EQ(args["Cutter"], Args{hostile});
    for (const std::string& name : ListDir(run.RunDir()))
        EXPECT_EQ(name.find("pwned"), std::string::npos);
    for (const std::string& name : ListDir(run.root()))
        EXPECT_EQ(name.find("pwned"), std::string::npos);
}

// The cut-out's alpha source is handed on as the setting gives it, and not at
// all without one.
TEST_F(QuendaTest, CutoutAlphaReachesTheCutter) {
    size_t runs = 0;
    for (const char* source : {"blend", ""}) {
        SCOPED_TRACE(source);
        // For the empty source the key is left out altogether, not written with an empty value.
        // The value blend reaches the Cutter as a plain word after the working directory, with no
        // option name before it.
        const auto result = RunSection(std::string("WorkingDirectory = W\nCutout = true\n") +
                                       (*source ? "CutoutAlpha = " + std::string(source) : ""));
        EXPECT_EQ(result.status, 0);
        run.WaitForStandIns(++runs);
        const auto starts = run.Events("start", "Cutter");
        ASSERT_EQ(starts.size(), runs);  // the records of earlier runs stay
        EXPECT_EQ(starts.back().args, *source ? (Args{"W", source}) : Args{"W"});
    }
}

TEST_F(QuendaTest, LongWorkingDirectoryReachesTheStagesWhole) {
    // With its three leading characters the path is 1103 long, more than a buffer of 1024 could
    // hold. A path cut short on its way to a stage would show in that stage's argument list.
    const std::string workDir = "D:\\" + std::string(1100, 'w');
    const auto result = RunSection("WorkingDirectory = " + workDir +
                                   "\nSourceImages = S\nMaskImg = m\n" + kAllStages);
    EXPECT_EQ(result.status, 0);
    run.WaitForStandIns(6);
    std::map<std::string, Args> args;
    for (const StageRecord& r : run.Events("start")) args[r.name] = r.args;
    EXPECT_EQ(args["Intaker"], (Args{"S", workDir + "\\NormorlizedImages"}));
    EXPECT_EQ(args["Saliencer"], (Args{"*.jpg", workDir}));
    EXPECT_EQ(args["Partitioner"],
              (Args{workDir + "\\NormorlizedImages\\*.jpg", workDir + "\\Segment"}));
    EXPECT_EQ(args["Contourer"], (Args{"m", workDir, "1", "0"}));
    EXPECT_EQ(args["MaskMender"], Args{workDir});
    EXPECT_EQ(args["Cutter"], Args{workDir});
}

TEST_F(QuendaTest, ProgramsAreFoundHereFirstThenInRelease) {
    // Here: with and without the suffix; a program here wins over one in Release.
    run.Install("run/Intaker.exe");
    run.Install("run/Saliencer");
    run.Install("run/Contourer.exe");
    std::filesystem::remove(run.root() + "/Release/MaskMender");
    // MaskMender is now in Release with the suffix alone, so both forms of the name have to be
    // tried there as well as in the run folder.
    run.Install("Release/MaskMender.exe");
    // A folder under a program's bare name is no program: Release is searched.
    std::filesystem::create_directory(run.InRun("Partitioner"));
    const auto result =
        RunSection(std::string("WorkingDirectory = W\nSourceImages = S\n") + kAllStages);
    EXPECT_EQ(result.status, 0);
    run.WaitForStandIns(6);
    std::map<std::string, std::string> paths;
    for (const StageRecord& r : run.Events("start")) paths[r.name] = r.argv0;
    EXPECT_EQ(paths,
              (std::map<std::string, std::string>{{"Intaker.exe", "Intaker.exe"},
                                                  {"Saliencer", "Saliencer"},
                                                  {"Partitioner", "../Release/Partitioner"},
                                                  {"Contourer.exe", "Contourer.exe"},
                                                  {"MaskMender.exe", "../Release/MaskMender.exe"},
                                                  {"Cutter", "../Release/Cutter"}}));
}

// Started by its path from a folder with no Release beside it, Quenda finds the
// stage programs in its own folder; those of the run folder and of ..\Release
// still come first.
TEST_F(QuendaTest, ProgramsAreFoundBesideQuendaLast) {
    const std::string quenda = run.CopyProgram("Quenda", "bin");
    // Moves the stages one by one from Release to Quenda's own folder. Cutter is then put back in
    // Release and so exists in both places, which shows that Release is still searched first.
    for (const char* stage : StandInRun::kStages) {
        std::filesystem::remove(run.root() + "/Release/" + stage);
        run.Install(std::string("bin/") + stage);
    }
    run.Install("Release/Cutter");
    run.WriteRunFile("set.ini",
                     std::string("[s]\nWorkingDirectory = W\nSourceImages = S\n") + kAllStages);
    const auto result = run.RunAt(quenda, {"set.ini", "log.txt", "s"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::map<std::string, std::string> paths;
    for (const StageRecord& r : run.Events("start")) paths[r.name] = r.argv0;
    const std::string bin = run.root() + "/bin/";
    // A stage found beside Quenda is started by its full path, while one from Release keeps the
    // path relative to the run folder.
    EXPECT_EQ(paths, (std::map<std::string, std::string>{{"Intaker", bin + "Intaker"},
                                                         {"Saliencer", bin + "Saliencer"},
                                                         {"Partitioner", bin + "Partitioner"},
                                                         {"Contourer", bin + "Contourer"},
                                                         {"MaskMender", bin + "MaskMender"},
                                                         {"Cutter", "../Release/Cutter"}}));

    // Found on PATH, as a user with the build folder on PATH starts it.
    std::filesystem::remove(run.InRun("stage_record.txt"));
    // Here env looks Quenda up on the new PATH and starts it under its bare name. Quenda's first
    // argument then holds no folder, and the stages beside it must be found all the same.
    const auto onPath = run.RunAt(
        "/usr/bin/env", {"PATH=" + run.root() + "/bin", "Quenda", "set.ini", "log.txt", "s"});
    EXPECT_EQ(onPath.status, 0) << onPath.err;
    EXPECT_EQ(run.Events("start", "Intaker").at(0).argv0, bin + "Intaker");
}

TEST_F(QuendaTest, MissingStageProgramEndsTheRunAtItsStage) {
    std::filesystem::remove(run.root() + "/Release/Partitioner");
    // A copy of Quenda away from the build, which holds a Partitioner.
    const std::string quenda = run.CopyProgram("Quenda", "bin");
    run.WriteRunFile("set.ini", std::string("[s]\nWorkingDirectory = W\nCPU_CORE = 2\n") +
                                    "SourceImages = S\n" + kAllStages);
    const auto result = run.RunAt(quenda, {"set.ini", "log.txt", "s"});
    EXPECT_EQ(result.status, 1);
    // A line naming the places looked at, then the report.
    const std::string own = run.root() + "/bin\\Partitioner";
    // The places are named in the order of the search, each with the .exe form first and the bare
    // name after it. The last is Quenda's own folder, joined to the program name by a backslash.
    const std::string places =
        "Program Partitioner.exe not found: looked for Partitioner.exe (or Partitioner), "
        "..\\Release\\Partitioner.exe (or ..\\Release\\Partitioner) and " +
        own + ".exe (or " + own + ")\n";
    const size_t report = result.err.find(FatalReport(
        "KpComand::RunProgram",
        "Assertion: \"Program file not exist\"ProgramFileExist == true failed", ".\\KpComand", 38));
    EXPECT_NE(report, std::string::npos) << result.err;
    EXPECT_EQ(result.err.substr(0, places.size()), places);
    // If the report were absent, its position would be npos, the largest value, and this
    // comparison would hold. The check against npos further up is what catches that case.
    EXPECT_LE(places.size(), report);
    // The two stages before Partitioner ran with two processes each, so four starts are the whole
    // record; the stages after it left nothing.
    run.WaitForStandIns(4);
    EXPECT_EQ(run.Events("start", "Intaker").size(), 2u);
    EXPECT_EQ(run.Events("start", "Saliencer").size(), 2u);
    EXPECT_EQ(run.Events("start").size(), 4u);
    const auto messages = LogMessages(ReadFile(run.InRun("log.txt")));
    ASSERT_FALSE(messages.empty());
    // The stage's opening line is logged before its program is looked for, so it is the last
    // message. The fatal report itself goes to standard error and not to the log.
    EXPECT_EQ(messages.back(), "Partitioner \"W\\NormorlizedImages\\*.jpg\" \"W\\Segment\"\n");
}

// How each stage's processes end decides whether the run goes on and how it ends.
TEST_F(QuendaTest, StageExitStatusesDecideTheRestOfTheRun) {
    struct Case {
        const char* name;
        std::function<void(const StandInRun&)> arrange;
        std::string error;                   // the stage's lines, less the process id
        std::vector<std::string> followers;  // the stages after it that start
        std::string endLine;                 // kept for the failing stage, or ""
    };
    // Wraps the text in a function so that a row can be written before its tree exists. The
    // capture copies the pointer and not the characters; the rows pass string literals, which last
    // as long as the program, while the text of a temporary string would be gone by the time of
    // the call.
    const auto exits = [](const char* lines) {
        return [=](const StandInRun& r) { r.WriteRunFile("stage_exit.txt", lines); };
    };
    // Status 2 is reported once for the stage and lets the run go on. Status 3 is also reported
    // once but ends it. A signal or another failing status is named for each of the two processes,
    // followed by the line that the stage wasn't completed.
    const std::vector<Case> cases = {
        {"killed",
         exits("Saliencer -9\n"),
         "Error: Stage program ../Release/Saliencer (process * was ended by signal 9 (Killed)\n"
         "Error: Stage program ../Release/Saliencer (process * was ended by signal 9 (Killed)\n"
         "Error: Saliencer.exe did not complete its stage; no later stage is run\n",
         {},
         ""},
        {"fatal check",
         exits("Saliencer 1\n"),
         "Error: Stage program ../Release/Saliencer (process * ended with status 1\n"
         "Error: Stage program ../Release/Saliencer (process * ended with status 1\n"
         "Error: Saliencer.exe did not complete its stage; no later stage is run\n",
         {},
         ""},
        {"status beyond the contract",
         exits("Saliencer 7\n"),
         "Error: Stage program ../Release/Saliencer (process * ended with status 7\n"
         "Error: Stage program ../Release/Saliencer (process * ended with status 7\n"
         "Error: Saliencer.exe did not complete its stage; no later stage is run\n",
         {},
         ""},
        {"some inputs failed",
         exits("Saliencer 2\n"),
         "Error: Saliencer.exe: some inputs failed (status 2); the run goes on with the others\n",
         {"Partitioner", "Contourer"},
         ""},
        {"nothing to work on",
         exits("Saliencer 3\n"),
         "Error: Saliencer.exe had nothing to work on (status 3); no later stage is run\n",
         {},
         ""},
        {"a later stage's end is its own",
         exits("Contourer 2\n"),
         "",
         {"Partitioner", "Contourer"},
         "Saliencer finished."},
        // A file without the execute bit: no shell runs it either.
        {"not executable",
         [](const StandInRun& r) { r.WriteRunFile("Saliencer", "not a program\n"); },
         "Error: Stage program Saliencer could not be started: Permission denied\n"
         "Error: Saliencer.exe did not complete its stage; no later stage is run\n",
         {},
         ""},
        // Exists under the program's name, but is a folder.
        {"a folder",
         [](const StandInRun& r) { std::filesystem::create_directory(r.InRun("Saliencer.exe")); },
         "Error: Stage program Saliencer.exe could not be started: Permission denied\n"
         "Error: Saliencer.exe did not complete its stage; no later stage is run\n",
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own tree, because what it arranges stays: a file without the execute
        // bit under Saliencer's name would still be found before Release in the next case.
        StandInRun fresh;
        fresh.InstallStages();
        c.arrange(fresh);
        fresh.WriteRunFile("set.ini",
                           "[s]\nWorkingDirectory = W\nCPU_CORE = 2\nSaliencier = true\n"
                           "Partitioner = true\nContouring = true\n");
        const auto result = fresh.Run("Quenda", {"set.ini", "log.txt", "s"});
        // The status is 1 in each row, even where later stages run, so one stage with failed
        // inputs is enough to mark the whole run. In the Contourer row the 1 comes from Contourer,
        // while Saliencer still gets its closing line.
        EXPECT_EQ(result.status, 1);
        // The errors reach the console whole, as they reach the log.
        // Each of the two processes is named; a start that failed is not tried again.
        std::string errors;
        for (const std::string& m : LogMessages(ReadFile(fresh.InRun("log.txt"))))
            if (m.rfind("Error: ", 0) == 0) errors += m;
        // Process ids differ from run to run, so the text from "(process " through the closing
        // bracket is replaced by "(process *": "(process 4711) ended" becomes "(process * ended".
        // The replacement still holds the searched words, and without the ++at the same place
        // would be found again for ever.
        std::string masked = errors;
        for (size_t at = 0; (at = masked.find("(process ", at)) != std::string::npos; ++at)
            masked.replace(at, masked.find(')', at) + 1 - at, "(process *");
        // An empty error means that the text isn't compared, not that none is expected: in the
        // Contourer row the log may hold errors of that stage. The console is checked against the
        // unmasked lines, ids included.
        if (!c.error.empty()) {
            EXPECT_EQ(masked, c.error);
            EXPECT_NE(result.out.find(errors), std::string::npos) << result.out;
        }
        std::vector<std::string> followers;
        // Looks for starts and not for ends, so a stage counts as a follower however its own
        // processes end.
        for (const char* later : {"Partitioner", "Contourer"})
            if (!fresh.Events("start", later).empty()) followers.push_back(later);
        EXPECT_EQ(followers, c.followers);
        EXPECT_EQ(result.out.find("Saliencer finished.") != std::string::npos, !c.endLine.empty());
    }
}

// An argument over the kernel's limit for one argument (128 KiB): no process starts.
TEST_F(QuendaTest, AnArgumentListOverTheLimitIsAStageThatCouldNotStart) {
    // The 200000 characters are one argument, and 128 KiB are 131072. MaskMender takes the working
    // directory as its parameter, so its start already fails, and the Cutter that is switched on
    // after it isn't tried.
    const auto result = RunSection("WorkingDirectory = " + std::string(200000, 'w') +
                                   "\nMaskMend = true\nCutout = true\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("Error: Stage program ../Release/MaskMender could not be started: "
                              "Argument list too long\n"),
              std::string::npos);
    EXPECT_EQ(run.Records().size(), 0u);
}

// One line per stage over all its processes, at the end of the run; no line
// of a process's own.
TEST_F(QuendaTest, OneTotalPerStageOverItsProcesses) {
    std::filesystem::create_directory(run.InRun("W"));
    // Each of three Saliencers walks four inputs and does one of them.
    run.WriteRunFile("stage_tally.txt", "Saliencer 1 3 0\nContourer 5 0 2\n");
    run.WriteRunFile("stage_exit.txt", "Contourer 2\n");
    const auto result =
        RunSection("WorkingDirectory = W\nCPU_CORE = 3\nSaliencier = true\nContouring = true\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.find("Saliencer: 1 done"), std::string::npos) << result.out;
    const auto messages = LogMessages(ReadFile(run.InRun("log.txt")));
    ASSERT_GE(messages.size(), 2u);
    // Done is added up over the processes, 3 x 1 = 3, but already done is not, or it would be 9.
    // The three walked the same four inputs and finished three of them between them, which leaves
    // 4 - 3 = 1 that was done before the stage began. Contourer's single process keeps its own
    // figures of 5, 0 and 2.
    EXPECT_EQ(
        std::vector<std::string>(messages.end() - 2, messages.end()),
        (std::vector<std::string>{"Saliencer: 3 done, 1 already done, 0 failed (3 processes)\n",
                                  "Contourer: 5 done, 0 already done, 2 failed (1 process)\n"}));
    EXPECT_EQ(ListDir(run.InRun("W")), std::vector<std::string>{});  // the tally files are gone
    // Without the working directory to hold the tally, each process prints its own.
    const auto unseen = RunSection("WorkingDirectory = X\nCPU_CORE = 2\nSaliencier = true\n");
    EXPECT_EQ(unseen.status, 0);
    size_t lines = 0;
    // Counts the line once for each process; stepping on by one character keeps a hit from being
    // found twice. The tally file written above still applies, so both processes of this run
    // report 1 done and 3 already done.
    for (size_t at = 0; (at = unseen.out.find("Saliencer: 1 done, 3 already done, 0 failed\n",
                                              at)) != std::string::npos;
         ++at)
        ++lines;
    EXPECT_EQ(lines, 2u);
}

// The contact sheet: a row per imported picture, links that reach names with
// blanks and "&", "none" for a result not made, WebP cut-outs as well as
// PNG ones; off only when asked.
TEST_F(QuendaTest, AContactSheetOfTheResults) {
    for (const char* folder : {"W/NormorlizedImages", "W/RefinedReg", "W/Cutouts"})
        std::filesystem::create_directories(run.InRun(folder));
    // The first picture has every result, the second a cut-out alone, and Intake.csv lies among
    // the pictures without being one. Empty files are enough, so the sheet goes by names and not
    // by what the pictures contain.
    for (const char* file : {"W/NormorlizedImages/a.jpg", "W/NormorlizedImages/my cat&1.png",
                             "W/NormorlizedImages/Intake.csv", "W/RefinedReg/a.jpg",
                             "W/RefinedReg/aM.jpg", "W/Cutouts/a.png", "W/Cutouts/my cat&1.webp"})
        run.WriteRunFile(file, "");
    const auto result = RunSection("WorkingDirectory = W\nMaskMend = true\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Contact sheet of 2 photographs: W\\index.html\n"), std::string::npos)
        << result.out;
    const std::string page = ReadFile(run.InRun("W/index.html"));
    std::vector<std::string> rows;
    // Begins at the row of a.jpg and takes each row up to its closing tag. Were the other
    // photograph listed first, it would be passed over and the count would be 1.
    for (size_t at = page.find("<tr><th>a.jpg"); at != std::string::npos;
         at = page.find("<tr><th>", at + 1))
        rows.push_back(page.substr(at, page.find("</tr>", at) - at));
    ASSERT_EQ(rows.size(), 2u) << page;
    for (const char* link :
         {"src=\"NormorlizedImages/a.jpg\"", "src=\"RefinedReg/a.jpg\"", "src=\"Cutouts/a.png\""})
        EXPECT_NE(rows[0].find(link), std::string::npos) << link;
    // One name is written in two ways on the page: in the visible text "&" becomes "&amp;", while
    // in a link the blank becomes %20 and "&" becomes %26. Mixing the two up would give a wrong
    // caption or a link that leads nowhere.
    EXPECT_NE(rows[1].find("<th>my cat&amp;1.png</th>"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("src=\"NormorlizedImages/my%20cat%261.png\""), std::string::npos);
    EXPECT_EQ(rows[1].find("RefinedReg"), std::string::npos);
    EXPECT_NE(rows[1].find("src=\"Cutouts/my%20cat%261.webp\""), std::string::npos) << rows[1];
    EXPECT_EQ(page.find("<script"), std::string::npos);

    // The page of the run before has to go first, or it would pass for a new one. The value False
    // turns the sheet off in this spelling, whereas a stage switch goes by the exact word true.
    std::filesystem::remove(run.InRun("W/index.html"));
    EXPECT_EQ(RunSection("WorkingDirectory = W\nMaskMend = true\nContactSheet = False\n").status,
              0);
    EXPECT_FALSE(FileExists(run.InRun("W/index.html")));
    // A sheet that cannot be saved (a folder in its place) is an error, and the
    // run did not end well.
    std::filesystem::create_directory(run.InRun("W/index.html"));
    const auto unsaved = RunSection("WorkingDirectory = W\nMaskMend = true\n");
    // MaskMender ends well here as it did before, so the 1 comes from the sheet alone.
    EXPECT_EQ(unsaved.status, 1);
    EXPECT_NE(unsaved.out.find("Can't save the contact sheet"), std::string::npos) << unsaved.out;
}

// One run at a time on a working directory: a second ends at once; the lock of
// a run that has ended is taken over, and a run removes its own at its end.
TEST_F(QuendaTest, ASecondRunOnTheWorkingDirectoryEndsAtOnce) {
    std::filesystem::create_directory(run.InRun("W"));
    const std::string lockPath = run.InRun("W/.Quenda.lock");
    {
        // Lives within this block, so the second half of the test meets the lock file it writes
        // itself and not a lock held by this process.
        platform::FolderLock live(lockPath);  // this test process stands for the first run
        ASSERT_EQ(live.Take(), platform::FolderLock::Result::Taken);
        const auto result = RunSection("WorkingDirectory = W\nSaliencier = true\n");
        EXPECT_EQ(result.status, 1);
        const std::string message =
            "Error: Working directory W is in use by another run (process " +
            std::to_string(platform::CurrentProcessId()) + " on host ";
        EXPECT_NE(result.out.find(message), std::string::npos) << result.out;
        // The host name stands between the two texts, so the message is checked in two pieces.
        EXPECT_NE(result.out.find("; lock file W\\.Quenda.lock); no stage is run\n"),
                  std::string::npos);
        EXPECT_EQ(run.Records().size(), 0u);
    }
    // Once it has been waited for, this id belongs to a process that has ended. The lock file
    // written below pairs it with this host's name, because whether a process still runs can be
    // told only on its own machine.
    const long ended = platform::StartProgram("/bin/true", "");
    platform::WaitProgram(ended);
    testing_support::WriteFile(
        lockPath, platform::ThisHostName() + " " + std::to_string(ended) + " 0 1767225600\n");
    const auto result = RunSection("WorkingDirectory = W\nSaliencier = true\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Took over the lock of the working directory from process " +
                              std::to_string(ended) + " on host "),
              std::string::npos)
        << result.out;
    // The refused run started nothing, so the one end on record belongs to the run that took the
    // lock over.
    EXPECT_EQ(run.Events("end").size(), 1u);
    EXPECT_FALSE(FileExists(lockPath));
}

// A Quenda killed while its stage processes work on leaves the working
// directory locked until they have ended too.
TEST_F(QuendaTest, AKilledRunHoldsTheLockWhileItsStageProcessesRun) {
    std::filesystem::create_directory(run.InRun("W"));
    run.SetBarrier({{"Saliencer", 3}});  // two processes wait for a third that never comes
    run.WriteRunFile("set.ini", "[s]\nWorkingDirectory = W\nCPU_CORE = 2\nSaliencier = true\n");
    // Start returns at once, unlike Run, which comes back with an exit status. Quenda has to be
    // killed while its stage is still working.
    const long first = testing_support::Start(testing_support::ProgramPath("Quenda"),
                                              {"set.ini", "log.txt", "s"}, run.RunDir());
    std::vector<StageRecord> starts;
    // Looks every 10 ms, at most 3000 times or about 30 seconds, until both starts are on record.
    // A kill before that could hit Quenda between its two starts and leave a single process
    // behind.
    for (int i = 0; i < 3000 && (starts = run.Events("start", "Saliencer")).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(starts.size(), 2u);
    ::kill(static_cast<pid_t>(first), SIGKILL);
    // Makes sure that the killed Quenda has ended before the next run looks at the lock. Otherwise
    // it might be met as a live holder and the message would be the one for a run in progress.
    testing_support::Wait(first);

    auto second = run.Run("Quenda", {"set.ini", "log.txt", "s"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.out.find("which has ended while processes it started still run"),
              std::string::npos)
        << second.out;
    // The two are stuck at the barrier and would not end by themselves.
    for (const StageRecord& r : starts) ::kill(static_cast<pid_t>(std::stol(r.pid)), SIGKILL);
    // Reaped by no one here: the stand-ins' parent is gone. Gone or zombies,
    // they have ended, and the third run takes the lock over. A killed process
    // takes a moment to end: await it, so that the run does not find it alive.
    for (const StageRecord& r : starts) {
        // Polls each process once a millisecond until its start time can no longer be read, which
        // is taken as its end. The deadline in seconds times 1000 gives the number of tries, so a
        // process that hangs on doesn't hang the test.
        unsigned long long ticks = 0;
        for (int i = 0; i < testing_support::RunDeadlineSeconds() * 1000 &&
                        platform::ProcessStartTicks(std::stol(r.pid), &ticks);
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Empties the barrier. With the old one the two processes of the third run would again wait
    // for a third.
    run.WriteRunFile("stage_barrier.txt", "");
    const auto third = run.Run("Quenda", {"set.ini", "log.txt", "s"});
    EXPECT_EQ(third.status, 0) << third.out;
    EXPECT_NE(third.out.find("Took over the lock"), std::string::npos) << third.out;
}

TEST_F(QuendaTest, ALauncherStartsEveryStageWithTheProgramsFullPath) {
    run.Install("Launch");  // records its words instead of starting the program
    // The quotes in the Launcher line keep "--comment=a b" together as one word, and the words
    // after them would mean something to a shell: a variable and a command separator. Quenda has
    // to split the line into exactly three words and leave their text alone.
    const auto result =
        RunSection("WorkingDirectory = W\nCPU_CORE = 2\nSourceImages = S\n" +
                   std::string("MaskImg = m\nAffineWeight = 0.3\nLauncher = ") + run.root() +
                   "/Launch --nodes=1 \"--comment=a b\" $HOME;x\n" + kAllStages);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Five stages with two processes each and one Contourer make 11, here recorded by the launcher
    // in the stages' place.
    run.WaitForStandIns(11);
    const std::map<std::string, Args> parameters = {
        {"Intaker", {"S", "W\\NormorlizedImages"}},
        {"Saliencer", {"*.jpg", "W"}},
        {"Partitioner", {"W\\NormorlizedImages\\*.jpg", "W\\Segment"}},
        {"Contourer", {"m", "W", "0.7", "0.3"}},
        {"MaskMender", {"W"}},
        {"Cutter", {"W"}},
    };
    std::map<std::string, int> starts;
    for (const StageRecord& r : run.Events("start")) {
        EXPECT_EQ(r.name, "Launch");
        // Three launcher words and the program's path are the least there can be. The test must
        // stop here if there are fewer, since args[3] and the iterators below would reach past the
        // end.
        ASSERT_GE(r.args.size(), 4u);
        // The launcher's words untouched by any shell, then the program in full.
        EXPECT_EQ(Args(r.args.begin(), r.args.begin() + 3),
                  (Args{"--nodes=1", "--comment=a b", "$HOME;x"}));
        const std::filesystem::path program = r.args[3];
        EXPECT_TRUE(program.is_absolute()) << program;
        const std::string stage = program.filename();
        // Compares the files and not the text of the paths, so a full path that still has ".." in
        // it passes as well.
        EXPECT_TRUE(std::filesystem::equivalent(program, run.root() + "/Release/" + stage));
        EXPECT_EQ(Args(r.args.begin() + 4, r.args.end()), parameters.at(stage)) << stage;
        ++starts[stage];
    }
    EXPECT_EQ(starts, (std::map<std::string, int>{{"Intaker", 2},
                                                  {"Saliencer", 2},
                                                  {"Partitioner", 2},
                                                  {"Contourer", 1},
                                                  {"MaskMender", 2},
                                                  {"Cutter", 2}}));
}

TEST_F(QuendaTest, ABlankLauncherChangesNothingAndAMissingOneEndsTheRun) {
    // Missing is as before; so is empty.
    auto result = RunSection("WorkingDirectory = W\nSaliencier = true\nLauncher =\n");
    EXPECT_EQ(result.status, 0);
    run.WaitForStandIns(1);
    const auto starts = run.Events("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].argv0, "../Release/Saliencer");

    // The start recorded by the first half would otherwise spoil the count of zero below.
    std::remove(run.InRun("stage_record.txt").c_str());
    result =
        RunSection("WorkingDirectory = W\nSaliencier = true\nLauncher = no-such-launcher -n 1\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Can't start the launcher: no-such-launcher -n 1\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(run.Records().size(), 0u);
}

TEST_F(QuendaTest, SectionArgumentOrHostName) {
    const std::string host = HostName();
    // The section late has no MaskMend key, yet MaskMender runs with late's directory. The linked
    // section thus replaces the values it names and leaves the others of night in force.
    run.WriteRunFile("set.ini",
                     "CPU_CORE = 1\n[" + host + "]\nWorkingDirectory = host\nMaskMend = true\n" +
                         "[night]\nWorkingDirectory = night\nMaskMend = true\nsection = late\n" +
                         "[late]\nWorkingDirectory = late\n");
    auto result = run.Run("Quenda", {"set.ini", "log.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Load setting (fileName = set.ini, section = " + host + ")\n"),
              std::string::npos);
    // Arguments after the section are ignored. The console names night, the section asked for,
    // although the working directory in the end comes from late.
    result = run.Run("Quenda", {"set.ini", "log.txt", "night", "ignored", "too"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Load setting (fileName = set.ini, section = night)\n"),
              std::string::npos);
    run.WaitForStandIns(2);
    const auto starts = run.Events("start", "MaskMender");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].args, Args{"host"});
    EXPECT_EQ(starts[1].args, Args{"late"});  // the section key linked on to [late]
}

TEST_F(QuendaTest, BadInputEndsWithTheReportOrRunsNothing) {
    // A missing settings file: the report of the store, and no log is made.
    auto result = run.Run("Quenda", {"missing.ini", "log.txt", "s"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Log file: missing.ini do not exist\n");
    const char* message = "Assertion: \"\"\"Log File exist\" == NULL failed";
    EXPECT_NE(result.err.find(FatalReport("KpSetting::KpSetting", message, ".\\KpSetting", 43)),
              std::string::npos);
    // Without a section argument the same assertion is reported, but with 10 at its end instead of
    // 43, so each way of starting is checked against its own report.
    result = run.Run("Quenda", {"missing.ini", "log.txt"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(FatalReport("KpSetting::KpSetting", message, ".\\KpSetting", 10)),
              std::string::npos);
    EXPECT_FALSE(FileExists(run.InRun("log.txt")));

    // A log in a missing folder: the report of the first log line.
    run.WriteRunFile("set.ini",
                     std::string("[s]\nWorkingDirectory = W\nSourceImages = S\n") + kAllStages);
    result = run.Run("Quenda", {"set.ini", "missing\\log.txt", "s"});
    EXPECT_EQ(result.status, 1);
    // The line about the settings goes to the console and not to the log, which is why it still
    // appears. The working directory would be the first line logged, and the run ends on it before
    // it is printed.
    EXPECT_EQ(result.out, "Load setting (fileName = set.ini, section = s)\n");
    EXPECT_NE(result.err.find(FatalReport("KpLog::LogLine", "Assertion: \"\"file != NULL failed",
                                          ".\\KpLog", 73)),
              std::string::npos);

    // Binary garbage and very long lines as settings: nothing is switched on.
    std::string garbage = "WorkingDirectory = W\n";
    // 7919 is odd and so shares no factor with 256, which means that each 256 steps run through
    // all byte values, line ends and zero bytes included. The largest product, 99999 x 7919 =
    // 791892081, still fits a 32-bit int.
    for (int i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919) % 256);
    garbage +=
        "\n@x = ((((1+\n" + std::string(300000, 'k') + " = " + std::string(300000, 'v') + "\n";
    run.WriteRunFile("set.ini", garbage);
    // No header for s stands in a form the file was meant to hold, and the status is that of a run
    // in which nothing is switched on, not that of a crash.
    result = run.Run("Quenda", {"set.ini", "log.txt", "s"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(run.Records().size(), 0u);
}

// The import's limit on a photograph's pixels reaches Intaker as an option
// when the settings give one, and only then.
TEST_F(QuendaTest, TheImportsPixelLimitIsPassedOnlyWhenSet) {
    const std::string section =
        "WorkingDirectory = D:\\W\nCPU_CORE = 1\nSourceImages = D:\\P\\*.jpg\n"
        "Intaker = true\n";
    // The limit is passed as a single word with its value after the equals sign, behind the two
    // folder arguments. Standard error stays empty in both rows, so leaving the key out isn't
    // reported.
    for (const auto& [line, args] :
         {std::pair<std::string, Args>{"", {"D:\\P\\*.jpg", "D:\\W\\NormorlizedImages"}},
          {"MaxPhotoMegapixels = 50\n",
           {"D:\\P\\*.jpg", "D:\\W\\NormorlizedImages", "--max-megapixels=50"}}}) {
        SCOPED_TRACE(line);
        std::filesystem::remove(run.InRun("stage_record.txt"));
        const auto result = RunSection(section + line);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const auto starts = run.Events("start");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].args, args);
    }
}

// Values that no stage can be given: refused before any stage starts, naming the key.
TEST_F(QuendaTest, ValuesNoStageCanBeGivenAreRefused) {
    // The first four rows put a double quote into a value that a switched-on stage would get, each
    // under another key. The last two lack the source of the import, once without the key and once
    // with an empty value, and share one message.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"WorkingDirectory = W\"x\nMaskMend = true\n", "The value of WorkingDirectory"},
        {"WorkingDirectory = W\nSourceImages = a\" b\nIntaker = true\n",
         "The value of SourceImages"},
        {"WorkingDirectory = W\nMaskImg = m\".png\nContouring = true\n", "The value of MaskImg"},
        {"WorkingDirectory = W\nSaliencyModel = n\".onnx\nSaliencier = true\n",
         "The value of SaliencyModel"},
        {"WorkingDirectory = W\nIntaker = true\n", "No SourceImages in section s of set.ini"},
        {"WorkingDirectory = W\nSourceImages =\nIntaker = true\n",
         "No SourceImages in section s of set.ini"},
    };
    for (const auto& [section, message] : cases) {
        SCOPED_TRACE(section);
        const auto result = RunSection(section);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.out.find("Error: " + message), std::string::npos) << result.out;
        // No row may start a stage, so the record can stay in place from case to case without
        // being deleted.
        EXPECT_EQ(run.Records().size(), 0u);
    }
    // A quote in a value that no switched-on stage is given stops nothing.
    EXPECT_EQ(RunSection("WorkingDirectory = W\nMaskImg = m\"\nMaskMend = true\n").status, 0);
}

// A byte-order mark before the first header: the header still opens its section.
TEST_F(QuendaTest, AByteOrderMarkDoesNotHideTheFirstSection) {
    // If the mark kept [other] from being seen as a header, the lines below it would stand before
    // any section and Contouring could reach s too. The carriage returns must go as well: with one
    // left on, the value would not be the exact word true, and the argument would not be W.
    run.WriteRunFile("set.ini",
                     "\xEF\xBB\xBF[other]\r\nWorkingDirectory = elsewhere\r\nContouring = true\r\n"
                     "[s]\r\nWorkingDirectory = W\r\nMaskMend = true\r\n");
    const auto result = run.Run("Quenda", {"set.ini", "log.txt", "s"});
    EXPECT_EQ(result.status, 0);
    const auto starts = run.Events("start");
    ASSERT_EQ(starts.size(), 1u);  // no Contourer: its switch is the other section's
    EXPECT_EQ(starts[0].name, "MaskMender");
    EXPECT_EQ(starts[0].args, Args{"W"});
}

// The real stage programs, installed in Release beside the run folder.
class QuendaChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* stage : StandInRun::kStages) run.InstallProgram(stage);
    }
    StandInRun run;
};

TEST_F(QuendaChainTest, NoWorkingDirectoryNoRun) {
    const char* kStageFolders[] = {"NormorlizedImages", "Saliency",   "Regions",
                                   "Segment",           "RefinedReg", "Cutouts"};
    // An empty working directory joined to "\NormorlizedImages" would name a folder at the root of
    // the file system. A machine may already have such folders, so the test compares the list from
    // before with the one from after instead of expecting none.
    std::vector<std::string> atRootBefore;
    for (const char* folder : kStageFolders)
        if (FileExists(std::string("/") + folder)) atRootBefore.push_back(folder);
    const std::string stages = std::string("SourceImages = ") + QUENDA_SOURCE_DIR +
                               "/examples/photos/*.jpg\nMaskImg = m.png\n" + kAllStages;
    // The misspelt row asks for S where the file has s, so section names are told apart by case.
    // The pictures named in SourceImages are real ones, which gives a stage started by mistake
    // something to work on.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[s]\n" + stages, "s"},                        // missing
        {"[s]\nWorkingDirectory =\n" + stages, "s"},    // empty
        {"[s]\nWorkingDirectory = W\n" + stages, "S"},  // misspelt section
    };
    for (const auto& [settings, section] : cases) {
        SCOPED_TRACE(settings + " in " + section);
        run.WriteRunFile("set.ini", settings);
        const auto result = run.Run("Quenda", {"set.ini", "log.txt", section});
        EXPECT_EQ(result.status, 1);
        const std::string message =
            "Error: No WorkingDirectory in section " + section + " of set.ini; no stage is run\n";
        EXPECT_NE(result.out.find(message), std::string::npos) << result.out;  // not cut
        EXPECT_EQ(LogMessages(ReadFile(run.InRun("log.txt"))).back(), message);
        // Settings and log are all that may be there: the run has made no output folder under its
        // own folder either. The log is removed afterwards so that each case starts without one.
        EXPECT_EQ(ListDir(run.RunDir()), (std::vector<std::string>{"log.txt", "set.ini"}));
        std::filesystem::remove(run.InRun("log.txt"));
    }
    std::vector<std::string> atRootAfter;
    for (const char* folder : kStageFolders)
        if (FileExists(std::string("/") + folder)) atRootAfter.push_back(folder);
    EXPECT_EQ(atRootAfter, atRootBefore);
}

// The short chain (import, saliency cut, refinement) over two bundled photos,
// in a working folder with a blank and with photos whose suffix is upper case.
TEST_F(QuendaChainTest, ShortChainReachesTheRefinement) {
    struct Case {
        const char* workDir;
        const char* suffix;
    };
    for (const Case& c : {Case{"work dir", ".jpg"}, Case{"work", ".JPG"}}) {
        SCOPED_TRACE(std::string(c.workDir) + c.suffix);
        const std::string photos = run.InRun(std::string("photos ") + c.workDir);
        std::filesystem::create_directories(photos);
        for (const char* name : {"chelsea", "coffee"})
            std::filesystem::copy_file(
                std::string(QUENDA_SOURCE_DIR) + "/examples/photos/" + name + ".jpg",
                photos + "/" + name + c.suffix);
        // The pattern ends in .jpg in both cases, so the photographs named .JPG are found only if
        // the match ignores case.
        run.WriteRunFile("set.ini", std::string("[s]\nCPU_CORE = 2\nWorkingDirectory = ") +
                                        c.workDir + "\nSourceImages = " + photos +
                                        "\\*.jpg\nIntaker = true\nSaliencier = true\n"
                                        "MaskMend = true\nCutout = true\n");
        const auto result = run.Run("Quenda", {"set.ini", "log.txt", "s"});
        EXPECT_EQ(result.status, 0);
        // A stage prints its usage when the number of its arguments is wrong, as it would be if
        // the path with the blank arrived in two pieces.
        EXPECT_EQ(result.out.find("Usage"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Error"), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find("WARN"), std::string::npos) << result.err;
        const std::string refined = run.InRun(std::string(c.workDir) + "/RefinedReg");
        // The exact listing also rules out claim markers or half-written files left by the two
        // processes. The names end in .jpg in the case with .JPG photographs too.
        EXPECT_EQ(ListDir(refined),
                  (std::vector<std::string>{".chelsea.from", ".coffee.from", "chelsea.jpg",
                                            "chelseaM.jpg", "coffee.jpg", "coffeeM.jpg"}));
        // And the cut-outs, at the photographs' own sizes.
        const std::string cutouts = run.InRun(std::string(c.workDir) + "/Cutouts");
        EXPECT_EQ(ListDir(cutouts), (std::vector<std::string>{".chelsea.from", ".coffee.from",
                                                              "chelsea.png", "coffee.png"}));
        EXPECT_EQ(cv::imread(cutouts + "/coffee.png", cv::IMREAD_UNCHANGED).size(),
                  cv::Size(600, 400));
        // One total per stage over both processes, then the sheet of the results.
        for (const char* total : {"\nMaskMender: 2 refined, ", "\nCutter: 2 cut out, "})
            EXPECT_NE(result.out.find(total), std::string::npos) << result.out;
        // Two processes that shared the photographs evenly would each say 1 refined if they
        // printed lines of their own. The total of 2 holds however the pictures were divided.
        EXPECT_EQ(result.out.find("MaskMender: 1 refined"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Contact sheet of 2 photographs: "), std::string::npos);
        const std::string page = ReadFile(run.InRun(std::string(c.workDir) + "/index.html"));
        EXPECT_NE(page.find("src=\"Cutouts/coffee.png\""), std::string::npos);
    }
}

}  // namespace
