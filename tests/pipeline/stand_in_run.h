// The setting of the driver tests: a scratch folder whose "run" folder is the
// current folder of the driver under test, with a "Release" folder beside it.
// Stand-in stage programs (the recorder built beside the tests) are installed
// by symbolic links under the stages' names; each instance appends its start and
// end to run/stage_record.txt.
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
    static constexpr const char* kStages[] = {"Intaker", "Saliencer", "Partitioner", "Contourer",
                                              "MaskMender"};

    StandInRun() {
        std::filesystem::create_directory(m_root / "Release");
        std::filesystem::create_directory(m_root / "run");
    }
    // Stand-ins still running (the unwaited ones of a last stage) finish first.
    ~StandInRun() { WaitForStandIns(); }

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
    void SetSleep(int milliseconds) const {
        testing_support::WriteFile(InRun("stage_sleep.txt"), std::to_string(milliseconds));
    }
    void WriteRunFile(const std::string& name, const std::string& content) const {
        testing_support::WriteFile(InRun(name), content);
    }

    testing_support::RunResult Run(const std::string& program,
                                   const std::vector<std::string>& args) const {
        return testing_support::Run(testing_support::ProgramPath(program), args, RunDir());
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

    // Waits, at most 20 seconds, until every started stand-in has recorded its end.
    void WaitForStandIns() const {
        for (int i = 0; i < 400; ++i) {
            if (Events("start").size() == Events("end").size()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "stand-ins did not end";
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
