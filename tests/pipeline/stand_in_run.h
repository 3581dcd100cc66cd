// The setting of the driver tests: a scratch folder whose "run" folder is the
// current folder of the driver under test, with a "Release" folder beside it.
// Stand-in stage programs (the recorder built beside the tests) are installed
// by symbolic links under the stages' names; each instance appends its start and
// end to run/stage_record.txt, and waits in between as the test asks
// (stage_recorder.cpp): for a barrier that all instances of a stage reach, or,
// held, until the stage's other instances have ended.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_records.h"
#include "tests/test_support.h"

struct StageRecord {
    std::string event;  // "start" or "end"
    std::string name;   // the file name it was started under
    std::string argv0;  // the path it was started with
    std::string pid;
    long long milliseconds = 0;
    std::vector<std::string> args;
};

class StandInRun {
  public:
    static constexpr const char* kStages[] = {"Intaker",   "Saliencer",  "Partitioner",
                                              "Contourer", "MaskMender", "Cutter"};

    StandInRun() {
        std::filesystem::create_directory(m_root / "Release");
        std::filesystem::create_directory(m_root / "run");
    }
    std::string root() const { return m_root.path(); }
    std::string RunDir() const { return m_root / "run"; }
    // A path below the run folder.
    std::string InRun(const std::string& name) const { return m_root / ("run/" + name); }

    // Installs the recorder at a place below the scratch folder ("Release/Intaker").
    void Install(const std::string& place) const {
        std::filesystem::create_symlink(QUENDA_STAGE_RECORDER, m_root / place);
    }
    // Links a built program into Release.
    void InstallProgram(const std::string& name) const {
        std::filesystem::create_symlink(testing_support::ProgramPath(name),
                                        m_root / ("Release/" + name));
    }
    void InstallStages() const {
        for (const char* stage : kStages) Install(std::string("Release/") + stage);
    }
    // Every instance of a stage named here waits until that many instances of
    // it have started: a driver that does not run them at the same time never
    // gets past the barrier (the stand-ins give up after 20 seconds).
    void SetBarrier(const std::vector<std::pair<std::string, int>>& counts) const {
        std::string lines;
        for (const auto& [name, count] : counts) lines += name + " " + std::to_string(count) + "\n";
        WriteRunFile("stage_barrier.txt", lines);
    }
    // The first of the count instances of the stage to start ends last: after
    // the others have ended, and milliseconds later.
    // Several stages may be held; each call adds one.
    void Hold(const std::string& name, int count, int milliseconds) const {
        WriteRunFile("stage_hold.txt", testing_support::ReadFile(InRun("stage_hold.txt")) + name +
                                           " " + std::to_string(count) + " " +
                                           std::to_string(milliseconds) + "\n");
    }
    // Copies a built program into a folder below the scratch folder ("bin"),
    // away from the build's programs, and returns the copy's path: the copy
    // finds programs beside itself there, not in the build.
    std::string CopyProgram(const std::string& name, const std::string& folder) const {
        std::filesystem::create_directories(m_root / folder);
        const std::string copy = m_root / (folder + "/" + name);
        std::filesystem::copy_file(testing_support::ProgramPath(name), copy);
        return copy;
    }
    void WriteRunFile(const std::string& name, const std::string& content) const {
        testing_support::WriteFile(InRun(name), content);
    }

    testing_support::RunResult Run(const std::string& program,
                                   const std::vector<std::string>& args) const {
        return RunAt(testing_support::ProgramPath(program), args);
    }
    // Runs the program of that path in the run folder.
    testing_support::RunResult RunAt(const std::string& path,
                                     const std::vector<std::string>& args) const {
        return testing_support::Run(path, args, RunDir());
    }

    std::vector<StageRecord> Records() const {
        std::vector<StageRecord> records;
        std::istringstream lines(testing_support::ReadFile(InRun("stage_record.txt")));
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            size_t start = 0;
            for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            if (fields.size() < 5) {
                ADD_FAILURE() << "bad record " << line;
                continue;
            }
            StageRecord r;
            r.event = fields[0];
            r.name = fields[1];
            r.argv0 = fields[2];
            r.pid = fields[3];
            r.milliseconds = std::stoll(fields[4]);
            r.args.assign(fields.begin() + 5, fields.end());
            records.push_back(r);
        }
        return records;
    }

    // The records of one event, optionally of one stage name.
    std::vector<StageRecord> Events(const std::string& event, const std::string& name = "") const {
        std::vector<StageRecord> selected;
        for (const StageRecord& r : Records())
            if (r.event == event && (name.empty() || r.name == name)) selected.push_back(r);
        return selected;
    }

    // Waits, at most 30 seconds, until exactly the expected number of stand-ins
    // has recorded its start and as many their end; a start that comes late is
    // waited for, not missed.
    void WaitForStandIns(size_t expected) const {
        size_t starts = 0, ends = 0;
        for (int i = 0; i < 3000; ++i) {
            starts = Events("start").size();
            ends = Events("end").size();
            if (starts == expected && ends == expected) return;
            if (starts > expected || ends > expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "expected " << expected << " stand-ins to start and end, saw " << starts
                      << " starts and " << ends << " ends";
    }

  private:
    testing_support::ScratchDir m_root;
};

// The line of a fatal report as it reaches the error stream.
inline std::string FatalReport(const std::string& function, const std::string& message,
                               const std::string& sourceName, int line) {
    return sourceName + ":" + std::to_string(line) + ": error: (-3:Internal error) " + message +
           " in function '" + function + "'";
}
