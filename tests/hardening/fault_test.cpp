// Faults of a run: a stage process killed in the middle of its work, four
// processes of one stage over one working directory, and one log written by
// many processes at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/intake_record.h"
#include "tests/hardening/bad_inputs.h"
#include "tests/hardening/processes.h"
#include "tests/support/log_records.h"
#include "tests/test_support.h"

namespace {

using testing_support::ScratchDir;

// A parallel stage as the tests drive it: how its inputs are laid out, how it
// is called, and what it writes.
struct Stage {
    // Passed to ProgramPath to find the executable; it also becomes the suffix of the test's name.
    const char* program;
    // Fills an empty working directory with count inputs, numbered from 00, including the folders
    // they need.
    std::function<void(const std::string& dir, int count)> setUp;
    // Builds the command line for a working directory; it is the same for a first run, a rerun and
    // parallel runs.
    std::function<std::vector<std::string>(const std::string& dir)> args;
    std::vector<std::string> outputFolders;  // relative to the working directory
    // Folder and name of each output -> its size.
    std::function<std::map<std::string, cv::Size>(int count)> outputs;
    // An input that the walk reaches late (of 40), relative to the working directory.
    std::string lateInput;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the program's name in
// messages, instead of a dump of the struct's bytes.
void PrintTo(const Stage& stage, std::ostream* out) { *out << stage.program; }

// ASSERT_TRUE needs a function that returns void and leaves only this one, so a failed write marks
// the test as failed while the caller carries on with its next picture.
void WritePicture(const std::string& path, const cv::Mat& picture) {
    ASSERT_TRUE(cv::imwrite(path, picture)) << path;
}

// The input of the saliency cut and the partition.
void NormalisedImages(const std::string& dir, int count) {
    // cv::imwrite doesn't create folders, so they have to exist before the first picture is
    // written.
    std::filesystem::create_directories(dir + "/NormorlizedImages");
    for (int i = 0; i < count; ++i)
        WritePicture(dir + cv::format("/NormorlizedImages/n%02d.jpg", i),
                     hardening::Scene(cv::Size(160, 120), i));
}

// The table behind the parameterised tests. Each entry must keep its input names, its expected
// outputs and its late input in step: input p30 in setUp has to be the p30 in outputs and in
// lateInput, or the tests wait for or compare the wrong files.
std::vector<Stage> Stages() {
    return {
        {"Intaker",
         [](const std::string& dir, int count) {
             std::filesystem::create_directories(dir + "/Photos");
             for (int i = 0; i < count; ++i)
                 WritePicture(dir + cv::format("/Photos/p%02d.jpg", i),
                              hardening::Scene(cv::Size(640, 480), i));
         },
         [](const std::string& dir) {
             // Patterns and folders are passed with backslashes, while the tests themselves look
             // for the results under forward slashes.
             return std::vector<std::string>{dir + "\\Photos\\*.jpg", dir + "\\NormorlizedImages"};
         },
         {"NormorlizedImages"},
         [](int count) {
             std::map<std::string, cv::Size> outputs;
             // The photographs are 640 x 480, but the expected height is 296, not the 300 that
             // exact proportions would give at a width of 400.
             for (int i = 0; i < count; ++i)
                 outputs[cv::format("NormorlizedImages/p%02d.jpg", i)] = cv::Size(400, 296);
             return outputs;
         },
         "Photos/p30.jpg"},
        {"MaskMender",
         [](const std::string& dir, int count) {
             std::filesystem::create_directories(dir + "/Regions");
             std::filesystem::create_directories(dir + "/NormorlizedImages");
             const cv::Size size(160, 120);
             for (int i = 0; i < count; ++i) {
                 // A colour image and its mask share a base name, and the mask adds an M: m07.jpg
                 // belongs to m07M.jpg.
                 WritePicture(dir + cv::format("/NormorlizedImages/m%02d.jpg", i),
                              hardening::Scene(size, i));
                 WritePicture(dir + cv::format("/Regions/m%02dM.jpg", i),
                              hardening::SceneMask(size));
             }
         },
         [](const std::string& dir) { return std::vector<std::string>{dir}; },
         {"RefinedReg"},
         [](int count) {
             // Two outputs for each input pair, so 40 inputs make 80 entries.
             std::map<std::string, cv::Size> outputs;
             for (int i = 0; i < count; ++i) {
                 outputs[cv::format("RefinedReg/m%02d.jpg", i)] = cv::Size(160, 120);
                 outputs[cv::format("RefinedReg/m%02dM.jpg", i)] = cv::Size(160, 120);
             }
             return outputs;
         },
         "Regions/m30M.jpg"},
        {"Cutter",
         [](const std::string& dir, int count) {
             std::filesystem::create_directories(dir + "/Photos");
             std::filesystem::create_directories(dir + "/NormorlizedImages");
             std::filesystem::create_directories(dir + "/RefinedReg");
             // The refined pictures have the imported size, but the cut-outs are expected at the
             // photograph's 1000 x 750, so the stage has to get from one scale to the other.
             const cv::Size photo(1000, 750), imported(400, 296);
             std::string records;
             for (int i = 0; i < count; ++i) {
                 const std::string base = cv::format("c%02d", i);
                 WritePicture(dir + "/Photos/" + base + ".jpg", hardening::Scene(photo, i));
                 WritePicture(dir + "/RefinedReg/" + base + ".jpg", hardening::Scene(imported, i));
                 WritePicture(dir + "/RefinedReg/" + base + "M.jpg",
                              hardening::SceneMask(imported));
                 // The record ties the imported name to its photograph: the path, the photograph's
                 // size, the part used (here all of it) and the imported size. The records are
                 // gathered first and written as one file after the loop.
                 records += FormatIntakeRecord({base + ".jpg", dir + "/Photos/" + base + ".jpg",
                                                photo, cv::Rect(cv::Point(0, 0), photo), imported});
             }
             testing_support::WriteFile(dir + "/NormorlizedImages/Intake.csv", records);
         },
         [](const std::string& dir) { return std::vector<std::string>{dir}; },
         {"Cutouts"},
         [](int count) {
             std::map<std::string, cv::Size> outputs;
             for (int i = 0; i < count; ++i)
                 outputs[cv::format("Cutouts/c%02d.png", i)] = cv::Size(1000, 750);
             return outputs;
         },
         "Photos/c30.jpg"},
        {"Saliencer",
         NormalisedImages,
         [](const std::string& dir) {
             return std::vector<std::string>{"*.jpg", dir};
         },
         {"Regions", "Saliency"},
         [](int count) {
             // One mask and one saliency picture for each input, in separate folders, which is why
             // both are listed as output folders.
             std::map<std::string, cv::Size> outputs;
             for (int i = 0; i < count; ++i) {
                 outputs[cv::format("Regions/n%02dM.jpg", i)] = cv::Size(160, 120);
                 outputs[cv::format("Saliency/n%02d.png", i)] = cv::Size(160, 120);
             }
             return outputs;
         },
         "NormorlizedImages/n30.jpg"},
        {"Partitioner",
         NormalisedImages,
         [](const std::string& dir) {
             return std::vector<std::string>{dir + "\\NormorlizedImages\\*.jpg", dir + "\\Segment"};
         },
         {"Segment"},
         [](int count) {
             std::map<std::string, cv::Size> outputs;
             for (int i = 0; i < count; ++i)
                 outputs[cv::format("Segment/n%02d.png", i)] = cv::Size(160, 120);
             return outputs;
         },
         "NormorlizedImages/n30.jpg"},
    };
}

// What the output folder holds: every finished output whole, names of outputs
// only, and no temporary file that a search for pictures would find.
struct Outputs {
    // Names as folder/file, in the same form as the keys of Stage::outputs, so that the two can be
    // compared directly.
    std::set<std::string> complete;
    int temporaries = 0;
    int claims = 0;  // markers of masks being refined
};

// Sorts each file in the output folders into pictures, temporaries, claims and records, and
// reports a name that fits none of these. The checks are non-fatal, so one bad file doesn't hide
// the rest. Temporaries and claims are only counted, because whether they may remain depends on
// the test: a killed run may leave them, a finished one is held to more.
Outputs CheckOutputs(const std::string& dir, const std::vector<std::string>& folders,
                     const std::map<std::string, cv::Size>& expected) {
    Outputs found;
    for (const std::string& folder : folders) {
        for (const std::string& fileName : testing_support::ListDir(dir + "/" + folder)) {
            const std::string name = folder + "/" + fileName;
            // Tested before the expected names, since a temporary is no finished output. The name
            // holds at least the six characters of the marker, so taking its last four is within
            // range.
            if (name.find(".part-") != std::string::npos) {
                // No search of a stage finds it.
                const std::string ending = name.substr(name.size() - 4);
                EXPECT_TRUE(ending != ".jpg" && ending != ".png") << name;
                ++found.temporaries;
                continue;
            }
            if (fileName == "Intake.csv") continue;  // the import's records, no picture
            // The length is checked first because size() - 6 would wrap around for a shorter name
            // and make substr throw.
            if (fileName[0] == '.' && name.size() > 6 && name.substr(name.size() - 6) == ".claim") {
                ++found.claims;
                continue;
            }
            // The records of what an output was made from, no picture.
            if (fileName[0] == '.' && name.size() > 5 && name.substr(name.size() - 5) == ".from")
                continue;
            // The size comes from the table, so a picture that decodes at the wrong size fails
            // just like one that is cut.
            const auto wanted = expected.find(name);
            if (wanted == expected.end()) {
                ADD_FAILURE() << "unexpected output " << name;
                continue;
            }
            EXPECT_TRUE(hardening::IsCompleteImage(dir + "/" + name, wanted->second))
                << name << " is not a whole picture";
            found.complete.insert(name);
        }
    }
    return found;
}

class StageFaults : public ::testing::TestWithParam<Stage> {};

// Kills a stage part-way, checks that the outputs it left are whole, then runs it again with the
// same arguments and expects the full set.
TEST_P(StageFaults, KilledMidRunLeavesWholeOutputsAndARerunFinishes) {
    const Stage& stage = GetParam();
    const int count = 40;
    ScratchDir dir;
    stage.setUp(dir.path(), count);
    const auto expected = stage.outputs(count);
    // A late input is a FIFO that nobody writes: a stage that reaches it waits
    // there, so the kill always finds the run unfinished, however fast it is.
    const std::string late = dir / stage.lateInput, kept = dir / "late-input";
    // The real picture is put aside, not deleted, since the rerun needs it.
    std::filesystem::rename(late, kept);
    ASSERT_EQ(::mkfifo(late.c_str(), 0644), 0) << late;

    const pid_t pid = hardening::Start(testing_support::ProgramPath(stage.program),
                                       stage.args(dir.path()), dir.path());
    ASSERT_GT(pid, 0);
    // Kill it once its first output is there, in the middle of the others.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 2 ms for at most 60 seconds. If no output turns up the loop simply ends, and the
    // check for at least one complete output then fails.
    while (std::chrono::steady_clock::now() < deadline) {
        bool any = false;
        for (const auto& [name, size] : expected)
            any = any || testing_support::FileExists(dir / name);
        if (any) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A short delay lets the stage get into further outputs, so that the kill is likelier to fall
    // in the middle of a write.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    hardening::Kill(pid);
    const Outputs killed = CheckOutputs(dir.path(), stage.outputFolders, expected);
    // At least one output shows that the stage had begun; fewer than all shows that the kill came
    // before the end. The input behind the FIFO can't have given its output.
    EXPECT_GT(killed.complete.size(), 0u);
    EXPECT_LT(killed.complete.size(), expected.size());
    // The picture must be back in place before the rerun, which would otherwise wait at the FIFO
    // too.
    std::filesystem::remove(late);
    std::filesystem::rename(kept, late);

    const auto rerun = testing_support::Run(testing_support::ProgramPath(stage.program),
                                            stage.args(dir.path()), dir.path());
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    // Temporaries aren't checked here, as the killed process had no chance to remove its own.
    // Claims must be gone, since one left by the dead process must not keep a mask from being
    // refined.
    const Outputs finished = CheckOutputs(dir.path(), stage.outputFolders, expected);
    EXPECT_EQ(finished.complete.size(), expected.size());
    EXPECT_EQ(finished.claims, 0);
    // The rerun must not lose what was already finished.
    for (const std::string& name : killed.complete)
        EXPECT_EQ(finished.complete.count(name), 1u) << name;
    // The import's records: one for every output, also where the kill fell
    // between an output and its record.
    if (std::string(stage.program) == "Intaker") {
        // The pictures alone don't prove this: a rerun that skipped an existing output without
        // looking for its record would leave a gap in the file.
        const std::vector<IntakeRecord> records =
            ParseIntakeRecords(testing_support::ReadFile(dir / "NormorlizedImages/Intake.csv"));
        for (int i = 0; i < count; ++i)
            EXPECT_NE(FindIntakeRecord(records, cv::format("p%02d.jpg", i)), nullptr) << i;
    }
}

// Each process gets the whole job, not a share of it, so they compete for the same inputs and
// outputs. All must succeed, and together they must leave one complete set.
TEST_P(StageFaults, FourProcessesShareOneWorkingDirectory) {
    const Stage& stage = GetParam();
    const int count = 40;
    ScratchDir dir;
    stage.setUp(dir.path(), count);
    std::vector<pid_t> pids;
    // All four are started before the first wait; waiting inside this loop would run them one
    // after another.
    for (int i = 0; i < 4; ++i)
        pids.push_back(hardening::Start(testing_support::ProgramPath(stage.program),
                                        stage.args(dir.path()), dir.path()));
    for (pid_t pid : pids) {
        ASSERT_GT(pid, 0);
        EXPECT_EQ(hardening::Wait(pid), 0);
    }
    const auto expected = stage.outputs(count);
    const Outputs found = CheckOutputs(dir.path(), stage.outputFolders, expected);
    EXPECT_EQ(found.complete.size(), expected.size());
    // Nothing was killed here, so each process has to clean up after itself, unlike in the test
    // above.
    EXPECT_EQ(found.temporaries, 0);
    EXPECT_EQ(found.claims, 0);
}

// The name generator gives each stage its own test name, such as
// ParallelStages/StageFaults.FourProcessesShareOneWorkingDirectory/Cutter. GoogleTest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(ParallelStages, StageFaults, ::testing::ValuesIn(Stages()),
                         [](const ::testing::TestParamInfo<Stage>& info) {
                             return std::string(info.param.program);
                         });

// Many processes append long records to one log at once; every record stays
// whole on a line of its own, and none is lost.
TEST(LogFaults, RecordsOfManyProcessesStayWhole) {
    ScratchDir dir;
    const std::string file = dir / "shared.log";
    const int writers = 8;
    const int records = 300;
    std::vector<pid_t> pids;
    for (int id = 0; id < writers; ++id)
        pids.push_back(hardening::Start(QUENDA_LOG_WRITER,
                                        {file, std::to_string(id), std::to_string(records)}));
    for (pid_t pid : pids) {
        ASSERT_GT(pid, 0);
        ASSERT_EQ(hardening::Wait(pid), 0);
    }

    // Pairs of writer and record number, to tell a repeated record from a new one.
    std::set<std::pair<int, int>> seen;
    std::istringstream lines(testing_support::ReadFile(file));
    int lineCount = 0;
    for (std::string line; std::getline(lines, line); ++lineCount) {
        ASSERT_TRUE(IsRecordPrefix(line, 0)) << line.substr(0, 80);
        // The message starts after a 24-character prefix. Error records carry a further mark of
        // seven characters, which is removed so that both kinds parse alike.
        std::string message = line.substr(24);
        if (message.rfind("Error: ", 0) == 0) message = message.substr(7);
        int id = -1;
        int k = -1;
        int used = 0;
        // sscanf doesn't count %n, so a full match returns 2. The blank before %n skips the space,
        // and used then points at the first letter of the payload.
        ASSERT_EQ(std::sscanf(message.c_str(), "writer %d record %d %n", &id, &k, &used), 2)
            << message.substr(0, 80);
        const std::string payload = message.substr(used);
        // The same formulas as in the writer, so the payload can be rebuilt from the two numbers.
        // Writer 3, record 10: 1 + (370 + 33) % 980 = 404 letters, each 'a' + 13 = 'n'.
        const size_t length = 1 + (k * 37 + id * 11) % 980;
        ASSERT_EQ(payload, std::string(length, static_cast<char>('a' + (id + k) % 26)))
            << "record " << k << " of writer " << id << " is cut or mixed";
        // The writer logs each seventh record, from 0 on, as an error; the mark must be on those
        // records and on no others.
        EXPECT_EQ(message.rfind("writer", 0) == 0 && line.find("Error: ") == 24, k % 7 == 0);
        EXPECT_TRUE(seen.insert({id, k}).second)
            << "record " << k << " of writer " << id << " twice";
    }
    // 8 * 300 = 2400 lines. The line count rules out extra lines, and the equal number of distinct
    // pairs rules out lost ones.
    EXPECT_EQ(lineCount, writers * records);
    EXPECT_EQ(static_cast<int>(seen.size()), writers * records);
}

}  // namespace
