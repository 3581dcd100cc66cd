// Quenda run as a user runs it, over stand-in stage programs that record how
// they were started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "platform/host_name.h"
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

const char* kAllStages =
    "Intaker = true\nSaliencier = true\nPartitioner = true\nContouring = true\nMaskMend = true\n"
    "Cutout = true\n";

std::string Padded(const std::string& text) {
    return text + std::string(78 - text.size(), ' ') + "\n";
}

std::string HostName() {
    char host[100];
    int errorCode = 0;
    EXPECT_TRUE(platform::GetHostName(host, sizeof host, &errorCode));
    return host;
}

class QuendaTest : public ::testing::Test {
  protected:
    void SetUp() override { run.InstallStages(); }

    // Runs Quenda on set.ini with the log log.txt and the section "s".
    testing_support::RunResult RunSection(const std::string& section) {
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
        EXPECT_EQ(ListDir(run.RunDir()), std::vector<std::string>{});
    }
}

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
    for (const std::string& m : messages) console += m.size() == 79 ? m + "\n" : m;
    EXPECT_EQ(result.out, console);

    // A second run appends to the same log.
    RunSection("WorkingDirectory = D:\\W\n");
    const auto appended = LogMessages(ReadFile(run.InRun("log.txt")));
    ASSERT_EQ(appended.size(), messages.size() + 1);
    EXPECT_EQ(appended.back(), messages.front());
}

TEST_F(QuendaTest, CoreCountBelowOneMissingOrNoNumberRunsOneProcess) {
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
        "WorkingDirectory = W\nCPU_CORE = 3\nIntaker = true\nSaliencier = true\nMaskMend = true\n");
    EXPECT_EQ(result.status, 0);
    const std::vector<StageRecord> records = run.Records();
    ASSERT_EQ(records.size(), 18u);
    std::vector<std::string> order;  // the events without the process ids
    for (const StageRecord& r : records) order.push_back(r.event + " " + r.name);
    const auto first = [&](const std::string& event) {
        return std::find(order.begin(), order.end(), event) - order.begin();
    };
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
        EXPECT_EQ(result.status, 0);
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
    EXPECT_EQ(
        result.err,
        "Stage switch Saliencier is off: the key Saliencer names the program, not the switch\n"
        "Stage switch MaskMend is off: the key MaskMender names the program, not the switch\n");
    ASSERT_EQ(run.Events("start").size(), 1u);
    EXPECT_EQ(run.Events("start")[0].name, "Partitioner");
}

TEST_F(QuendaTest, MaskMatchingWeights) {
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

TEST_F(QuendaTest, WorkingDirectoryIsPassedAsTextNeverToAShell) {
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

TEST_F(QuendaTest, LongWorkingDirectoryReachesTheStagesWhole) {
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
    run.Install("Release/MaskMender.exe");
    // A folder under a program's bare name is no program: Release is searched.
    std::filesystem::create_directory(run.InRun("Partitioner"));
    const auto result = RunSection(std::string("WorkingDirectory = W\n") + kAllStages);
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

TEST_F(QuendaTest, MissingStageProgramEndsTheRunAtItsStage) {
    std::filesystem::remove(run.root() + "/Release/Partitioner");
    const auto result =
        RunSection(std::string("WorkingDirectory = W\nCPU_CORE = 2\n") + kAllStages);
    EXPECT_EQ(result.status, 1);
    // A line naming the places looked at, then the report.
    const std::string places =
        "Program Partitioner.exe not found: looked for Partitioner.exe (or Partitioner) and "
        "..\\Release\\Partitioner.exe (or ..\\Release\\Partitioner)\n";
    const size_t report = result.err.find(FatalReport(
        "KpComand::RunProgram",
        "Assertion: \"Program file not exist\"ProgramFileExist == true failed", ".\\KpComand", 38));
    EXPECT_NE(report, std::string::npos) << result.err;
    EXPECT_EQ(result.err.substr(0, places.size()), places);
    EXPECT_LE(places.size(), report);
    run.WaitForStandIns(4);
    EXPECT_EQ(run.Events("start", "Intaker").size(), 2u);
    EXPECT_EQ(run.Events("start", "Saliencer").size(), 2u);
    EXPECT_EQ(run.Events("start").size(), 4u);
    const auto messages = LogMessages(ReadFile(run.InRun("log.txt")));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Partitioner \"W\\NormorlizedImages\\*.jpg\" \"W\\Segment\"\n");
}

TEST_F(QuendaTest, AProgramThatCannotStartIsNotNoticed) {
    std::filesystem::create_directory(run.InRun("Intaker.exe"));  // exists, but starts nothing
    run.WriteRunFile("Saliencer", "not a program\n");             // no shell runs it either
    const auto result =
        RunSection(std::string("WorkingDirectory = W\nCPU_CORE = 2\n") + kAllStages);
    EXPECT_EQ(result.status, 0);
    run.WaitForStandIns(7);
    EXPECT_EQ(run.Events("start", "Intaker").size(), 0u);
    EXPECT_EQ(run.Events("start", "Saliencer").size(), 0u);
    EXPECT_EQ(run.Events("start", "Partitioner").size(), 2u);
    EXPECT_EQ(run.Events("start", "MaskMender").size(), 2u);
    EXPECT_EQ(run.Events("start", "Cutter").size(), 2u);
}

TEST_F(QuendaTest, ALauncherStartsEveryStageWithTheProgramsFullPath) {
    run.Install("Launch");  // records its words instead of starting the program
    const auto result =
        RunSection("WorkingDirectory = W\nCPU_CORE = 2\nSourceImages = S\n" +
                   std::string("MaskImg = m\nAffineWeight = 0.3\nLauncher = ") + run.root() +
                   "/Launch --nodes=1 \"--comment=a b\" $HOME;x\n" + kAllStages);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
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
        ASSERT_GE(r.args.size(), 4u);
        // The launcher's words untouched by any shell, then the program in full.
        EXPECT_EQ(Args(r.args.begin(), r.args.begin() + 3),
                  (Args{"--nodes=1", "--comment=a b", "$HOME;x"}));
        const std::filesystem::path program = r.args[3];
        EXPECT_TRUE(program.is_absolute()) << program;
        const std::string stage = program.filename();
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
    run.WriteRunFile("set.ini",
                     "CPU_CORE = 1\n[" + host + "]\nWorkingDirectory = host\nMaskMend = true\n" +
                         "[night]\nWorkingDirectory = night\nMaskMend = true\nsection = late\n" +
                         "[late]\nWorkingDirectory = late\n");
    auto result = run.Run("Quenda", {"set.ini", "log.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Load setting (fileName = set.ini, section = " + host + ")\n"),
              std::string::npos);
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
    result = run.Run("Quenda", {"missing.ini", "log.txt"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(FatalReport("KpSetting::KpSetting", message, ".\\KpSetting", 10)),
              std::string::npos);
    EXPECT_FALSE(FileExists(run.InRun("log.txt")));

    // A log in a missing folder: the report of the first log line.
    run.WriteRunFile("set.ini", std::string("[s]\nWorkingDirectory = W\n") + kAllStages);
    result = run.Run("Quenda", {"set.ini", "missing\\log.txt", "s"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Load setting (fileName = set.ini, section = s)\n");
    EXPECT_NE(result.err.find(FatalReport("KpLog::LogLine", "Assertion: \"\"file != NULL failed",
                                          ".\\KpLog", 73)),
              std::string::npos);

    // Binary garbage and very long lines as settings: nothing is switched on.
    std::string garbage = "WorkingDirectory = W\n";
    for (int i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919) % 256);
    garbage +=
        "\n@x = ((((1+\n" + std::string(300000, 'k') + " = " + std::string(300000, 'v') + "\n";
    run.WriteRunFile("set.ini", garbage);
    result = run.Run("Quenda", {"set.ini", "log.txt", "s"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(run.Records().size(), 0u);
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
    std::vector<std::string> atRootBefore;
    for (const char* folder : kStageFolders)
        if (FileExists(std::string("/") + folder)) atRootBefore.push_back(folder);
    const std::string stages = std::string("SourceImages = ") + QUENDA_SOURCE_DIR +
                               "/examples/photos/*.jpg\nMaskImg = m.png\n" + kAllStages;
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
        run.WriteRunFile("set.ini", std::string("[s]\nCPU_CORE = 2\nWorkingDirectory = ") +
                                        c.workDir + "\nSourceImages = " + photos +
                                        "\\*.jpg\nIntaker = true\nSaliencier = true\n"
                                        "MaskMend = true\nCutout = true\n");
        const auto result = run.Run("Quenda", {"set.ini", "log.txt", "s"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.find("Usage"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Error"), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find("WARN"), std::string::npos) << result.err;
        const std::string refined = run.InRun(std::string(c.workDir) + "/RefinedReg");
        EXPECT_EQ(ListDir(refined), (std::vector<std::string>{"chelsea.jpg", "chelseaM.jpg",
                                                              "coffee.jpg", "coffeeM.jpg"}));
        // And the cut-outs, at the photographs' own sizes.
        const std::string cutouts = run.InRun(std::string(c.workDir) + "/Cutouts");
        EXPECT_EQ(ListDir(cutouts), (std::vector<std::string>{"chelsea.png", "coffee.png"}));
        EXPECT_EQ(cv::imread(cutouts + "/coffee.png", cv::IMREAD_UNCHANGED).size(),
                  cv::Size(600, 400));
    }
}

}  // namespace
