// Intaker as a user runs it: pictures made here, outputs, messages and statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <thread>

#include "platform/host_name.h"
#include "support/intake_record.h"
#include "tests/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ListDir;
using testing_support::ProgramPath;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Runs Intaker as a separate process on pictures generated in a scratch folder and checks its exit
// status, its messages, the files it leaves and the records in Intake.csv. The helpers here build
// the expected messages, pictures whose size after trimming is known, and the parsed records.
// Status 0 means that nothing failed, 1 a mistake on the command line, 2 that some picture failed
// and 3 that nothing matched. Patterns are mostly given with backslashes, as the program's users
// write them, while the tests open the same files with slashes.
std::string Format(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Both paths appear as they were given on the command line, backslashes included.
std::string StartLine(const std::string& pattern, int shorterLen, const std::string& dst) {
    return Format("Normalize images %s to match shorter size %d and save them to %s\n",
                  pattern.c_str(), shorterLen, dst.c_str());
}

// The counts need not add up to the number in the final line: a folder that matches the pattern is
// an entry there but is in none of these three.
std::string Summary(int imported, int alreadyDone, int failed) {
    return Format("Intaker: %d imported, %d already done, %d failed\n", imported, alreadyDone,
                  failed);
}

// The count is that of the entries found, not of the pictures saved, so one picture that is too
// small still gives 1. A destination shorter than 40 characters is filled up with blanks before
// the line break.
std::string FinalLine(int count, const std::string& dst) {
    return Format("All %d results have been saved to %-40s\n", count, dst.c_str());
}

// Smooth random content: no row or column of it is anywhere near uniform.
cv::Mat Content(int width, int height, unsigned seed) {
    // A fixed seed gives the same picture in every run, and different seeds keep the pictures of
    // one test apart.
    std::mt19937 rng(seed);
    // One random value per block of about 8x8 pixels: 640x480 comes from a grid of 80x60. At least
    // two blocks each way keep a tiny picture from being uniform.
    cv::Mat small(std::max(2, height / 8), std::max(2, width / 8), CV_8UC3);
    for (int y = 0; y < small.rows; ++y)
        for (int x = 0; x < small.cols * 3; ++x) small.ptr<uchar>(y)[x] = rng() % 256;
    cv::Mat big;
    // Nearest-neighbour scaling copies values without mixing them, so a row of the big picture has
    // the full spread of its row in the grid.
    cv::resize(small, big, cv::Size(width, height), 0, 0, cv::INTER_NEAREST);
    return big;
}

// The content inside plain and near-uniform bands of different colours.
cv::Mat WithBands(const cv::Mat& content) {
    // These widths fix the numbers the tests expect: 640x480 becomes 652x491 (9 + 640 + 3 by 7 +
    // 480 + 4), with the content at 9,7.
    const int top = 7, bottom = 4, left = 9, right = 3;
    cv::Mat img(content.rows + top + bottom, content.cols + left + right, CV_8UC3);
    img.rowRange(0, 3).setTo(cv::Scalar(255, 255, 255));
    img.rowRange(3, top).setTo(cv::Scalar(30, 200, 30));
    // randu leaves out the upper bound, so the values are 0 to 29. A spread of up to 30 counts as
    // border, so these rows go although they are not plain.
    cv::randu(img.rowRange(top + content.rows, img.rows), 0, 30);
    // The side bands reach only from the top bands to the bottom one. A full column of the picture
    // therefore mixes colours and becomes a border only once the rows above and below are gone.
    img(cv::Rect(0, top, left, content.rows)).setTo(cv::Scalar(0, 0, 0));
    img(cv::Rect(left + content.cols, top, right, content.rows)).setTo(cv::Scalar(90, 10, 200));
    content.copyTo(img(cv::Rect(left, top, content.cols, content.rows)));
    return img;
}

// The extension of the path chooses the format. ASSERT_TRUE returns from this function only: after
// a failed write the calling test is marked as failed but goes on.
void Save(const std::string& path, const cv::Mat& img) { ASSERT_TRUE(cv::imwrite(path, img)); }

std::string Header(const std::string& path, size_t n) { return ReadFile(path).substr(0, n); }

// One run with one picture. An empty output size means that the picture is refused, and the test
// derives the status, the summary and the expected files from that; tooSmall counts only then.
struct SizeCase {
    const char* what;
    const char* fileName;
    // A function, so that each picture is made only when its case runs.
    std::function<cv::Mat()> picture;
    std::vector<std::string> extraArgs;
    int shorterLen;        // the length the run announces
    cv::Size output;       // empty when the picture is too small
    const char* tooSmall;  // "height*width" of the trimmed picture
};

// The expected sizes follow from scaling the shorter side and rounding both sides down to
// multiples of 8. 1000x400 at 300 gives 750x300, so 744x296; 640x480 at 500 gives 666x500, so
// 664x496. A picture is refused when its shorter side is under half the length: 150 passes for
// 300, 149 does not.
TEST(Intaker, ScalesTrimmedPicturesToTheShorterLength) {
    const std::vector<SizeCase> cases = {
        {"1000x400 without border",
         "wide.png",
         [] { return Content(1000, 400, 1); },
         {},
         300,
         {744, 296},
         ""},
        {"640x480 JPEG", "photo.jpg", [] { return Content(640, 480, 2); }, {}, 300, {400, 296}, ""},
        {"grey file",
         "grey.png",
         [] {
             // A file with a single channel, for which an output with three is expected all the
             // same.
             cv::Mat grey;
             cv::extractChannel(Content(640, 480, 3), grey, 1);
             return grey;
         },
         {},
         300,
         {400, 296},
         ""},
        {"bands on every side",
         "bands.png",
         [] { return WithBands(Content(640, 480, 4)); },
         {},
         300,
         {400, 296},
         ""},
        {"shorter side 150 is scaled by 2",
         "s150.png",
         [] { return Content(200, 150, 5); },
         {"300"},
         300,
         {400, 296},
         ""},
        {"shorter side 149 is too small",
         "s149.png",
         [] { return Content(200, 149, 6); },
         {"300"},
         300,
         {},
         "149*200"},
        {"uniform picture trims to one pixel",
         "plain.png",
         [] { return cv::Mat(40, 50, CV_8UC3, cv::Scalar(12, 80, 200)); },
         {},
         300,
         {},
         "1*1"},
        {"length from a third argument",
         "len.png",
         [] { return Content(640, 480, 7); },
         {"500"},
         500,
         {664, 496},
         ""},
        {"a fourth argument keeps 300",
         "four.png",
         [] { return Content(640, 480, 8); },
         {"500", "extra"},
         300,
         {400, 296},
         ""},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // The pattern takes whatever lies in the folder, so anything already there would change
        // the counts.
        ASSERT_EQ(ListDir(dir.path()).size(), 0u);
        Save(dir / c.fileName, c.picture());
        const std::string pattern = dir.path() + "\\*.*";
        // The destination lies inside the folder that is searched, and the final line must still
        // count one entry.
        const std::string dst = dir.path() + "\\out\\normalised";
        std::vector<std::string> args = {pattern, dst};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        const RunResult r = testing_support::Run(ProgramPath("Intaker"), args);
        EXPECT_EQ(r.status, c.output.empty() ? 2 : 0);
        const std::string input = dir.path() + "\\" + c.fileName;
        // The whole output is compared, so the order matters: start line, progress, refusal if
        // there is one, summary, final line. The progress text ends in a carriage return, not a
        // line break, so the refusal follows it directly.
        std::string expected =
            StartLine(pattern, c.shorterLen, dst) + Format("Processing file %s\r", input.c_str());
        if (c.output.empty())
            expected += Format("Input image %s is too small: %s\n", input.c_str(), c.tooSmall);
        expected += Summary(c.output.empty() ? 0 : 1, 0, c.output.empty() ? 1 : 0);
        expected += FinalLine(1, dst);
        EXPECT_EQ(r.out, expected);

        // Whatever the photograph's format, the output is the JPEG the later stages look for.
        std::string base = c.fileName;
        // Cuts at the first dot, which is enough because the names in the table have just one.
        base.erase(base.find('.'));
        const std::string output = dir / ("out/normalised/" + base + ".jpg");
        if (c.output.empty()) {
            // A refused picture leaves no output and no Intake.csv either.
            EXPECT_EQ(ListDir(dir / "out/normalised"), std::vector<std::string>{});
            continue;
        }
        // Read unchanged, because the default mode would turn a grey file into three channels and
        // hide a wrong output.
        const cv::Mat written = cv::imread(output, cv::IMREAD_UNCHANGED);
        EXPECT_EQ(written.size(), c.output);
        EXPECT_EQ(written.channels(), 3);
        // The first bytes of a JPEG; the name alone would not show that a PNG was converted.
        EXPECT_EQ(Header(output, 3), "\xFF\xD8\xFF");
    }
}

// A camera that was held upright records the turn in the file (EXIF
// orientation 6: turn a quarter clockwise); the import follows it.
std::string TurnedJpeg(const cv::Mat& picture) {
    std::vector<uchar> jpeg;
    // EXPECT, not ASSERT: a fatal assertion can only stand in a function that returns void.
    EXPECT_TRUE(cv::imencode(".jpg", picture, jpeg));
    return testing_support::WithExifOrientation(std::string(jpeg.begin(), jpeg.end()), 6);
}

TEST(Intaker, PhotographsAreLoadedUpright) {
    ScratchDir dir;
    WriteFile(dir / "turned.jpg", TurnedJpeg(Content(640, 480, 14)));
    const RunResult r = testing_support::Run(ProgramPath("Intaker"),
                                             {dir.path() + "\\*.jpg", dir.path() + "\\out"});
    EXPECT_EQ(r.status, 0);
    // The file stores 640x480 pixels; upright they are 480x640. Scaled to a shorter side of 300
    // that is 300x400, and rounding gives 296x400. Without the turn it would be 400x296.
    EXPECT_EQ(cv::imread(dir / "out/turned.jpg").size(), cv::Size(296, 400));
}

std::vector<IntakeRecord> Records(const std::string& folder) {
    return ParseIntakeRecords(ReadFile(folder + "/Intake.csv"));
}

// Each written output gets a record of its photograph, the photograph's upright
// size, the box the trim kept and its own size; a path with a comma and blanks
// reads back unchanged. A rerun skips the outputs and adds no record, but gives
// an output without one its record again.
TEST(Intaker, RecordsWhereEachOutputCameFrom) {
    ScratchDir dir;
    const std::string in = dir / "in, with \"odd\" names";
    std::filesystem::create_directory(in);
    Save(in + "/framed photo.png", WithBands(Content(640, 480, 15)));  // bands 9,7 .. 3,4
    WriteFile(in + "/turned.jpg", TurnedJpeg(Content(640, 480, 16)));
    // Keeps the status at 2 in all four runs and must not get a record.
    WriteFile(in + "/broken.jpg", "not a picture");
    const std::string pattern = dir.path() + "\\in, with \"odd\" names\\*";
    const std::string dst = dir.path() + "\\out";
    // Runs: the import; a rerun; a rerun after the record file was lost, and one
    // after a record was lost (an import cut off between an output and its record).
    const char* runs[] = {"first run", "rerun", "records lost", "one record lost"};
    for (const char* run : runs) {
        SCOPED_TRACE(run);
        // The outputs stay, so this run has pictures that are done but have no record at all.
        if (run == runs[2]) std::filesystem::remove(dir / "out/Intake.csv");
        if (run == runs[3]) {
            // The file has one line per record and no heading, so keeping the text up to the first
            // line break leaves exactly one of the two records.
            const std::string text = ReadFile(dir / "out/Intake.csv");
            WriteFile(dir / "out/Intake.csv", text.substr(0, text.find('\n') + 1));
        }
        // broken.jpg fails in every run.
        ASSERT_EQ(testing_support::Run(ProgramPath("Intaker"), {pattern, dst}).status, 2);
        const std::vector<IntakeRecord> records = Records(dir / "out");
        // Two after every run: more would mean that a rerun recorded an output again, fewer that a
        // lost record was not restored.
        ASSERT_EQ(records.size(), 2u) << ReadFile(dir / "out/Intake.csv");
        // Records are looked up by the name of the output, in which the blank has become an
        // underscore.
        const IntakeRecord* framed = FindIntakeRecord(records, "framed_photo.jpg");
        const IntakeRecord* turned = FindIntakeRecord(records, "turned.jpg");
        // Fatal, because the pointers are used right below.
        ASSERT_TRUE(framed != nullptr && turned != nullptr);
        EXPECT_EQ(framed->photoPath, dir.path() + "\\in, with \"odd\" names\\framed photo.png");
        // Content plus bands: 9 + 640 + 3 by 7 + 480 + 4.
        EXPECT_EQ(framed->photoSize, cv::Size(652, 491));
        EXPECT_EQ(framed->keptBox, cv::Rect(9, 7, 640, 480));
        EXPECT_EQ(framed->outputSize, cv::Size(400, 296));
        // The size after the turn, not the 640x480 stored in the file, so that the kept box below
        // lies in the same upright picture.
        EXPECT_EQ(turned->photoSize, cv::Size(480, 640));
        EXPECT_EQ(turned->keptBox, cv::Rect(0, 0, 480, 640));
        EXPECT_EQ(turned->outputSize, cv::Size(296, 400));
    }
}

// A relative pattern is recorded against the folder the import ran in.
TEST(Intaker, RecordsFullPaths) {
    ScratchDir dir;
    Save(dir / "a.png", Content(320, 240, 17));
    // Pattern and destination are both relative; the last argument is the folder the program runs
    // in.
    ASSERT_EQ(testing_support::Run(ProgramPath("Intaker"), {"*.png", "out"}, dir.path()).status, 0);
    const std::vector<IntakeRecord> records = Records(dir / "out");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].photoPath.front(), '/');
    // Opening the recorded path from this process shows that it leads to the photograph without
    // knowing where the import ran.
    EXPECT_EQ(cv::imread(records[0].photoPath).size(), cv::Size(320, 240)) << records[0].photoPath;
}

TEST(Intaker, CommandLineMistakesEndWithStatusOneAndCreateNothing) {
    struct Case {
        std::vector<std::string> args;
        bool usage;
    };
    const std::string usage =
        "************************* Intaker Usage *************************\n"
        "Intaker.exe inImgsN dstDir [minLen]\n"
        "\t inImgsN: input images.\n"
        "\t dstDir: output images.\n"
        "\t minLen: the size of destination images. default = 300\n"
        "*********************************************************************\n";
    ScratchDir dir;
    // A picture that matches the pattern, so that the arguments are the only reason for the run to
    // fail.
    Save(dir / "a.png", Content(64, 64, 9));
    const std::string pattern = dir.path() + "\\*.png", dst = dir.path() + "\\out";
    // With fewer than two arguments the usage is printed. A length of 10 fails because it has to
    // be more than 10, and a word fails the same check.
    const std::vector<Case> cases = {
        {{}, true},
        {{pattern}, true},
        {{pattern, dst, "10"}, false},
        {{pattern, dst, "word"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : std::to_string(c.args.size()) + " arguments");
        const RunResult r = testing_support::Run(ProgramPath("Intaker"), c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        if (c.usage) {
            EXPECT_EQ(r.out, usage);
        } else {
            // The length is checked before anything is printed, so not even the start line
            // appears.
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("Assertion: srcImgNamesWildcard != NULL && dstImgDir != NULL && "
                                 "shorterLen > 10 failed"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("ImageNormalize::NormalizeImages"), std::string::npos);
            EXPECT_NE(r.err.find(".\\ImageNormalize:127"), std::string::npos);
        }
        // The destination folder must not have been made either.
        EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.png"});
    }
}

// 101 entries: every one counts, entries 0, 50 and 100 get a progress line, and
// an existing output, a folder and broken files are passed over without
// stopping the run; each broken file is named.
TEST(Intaker, EveryEntryCountsAndProblemsAreSkipped) {
    // The sums: n000 is already done, n001 and n002 are imported, and 97 fail, namely the 96 text
    // files left of n003 to n099 and the cut-off n100.jpg. With the folder n050.jpg that makes 101
    // entries.
    ScratchDir dir;
    std::filesystem::create_directory(dir / "in");
    std::filesystem::create_directory(dir / "out");
    const std::string in = dir / "in";
    Save(in + "/n000 my photo.jpg", Content(320, 240, 10));
    // Not a picture, so that any rewriting would show; it has the name that n000 my photo.jpg gets
    // in the destination.
    WriteFile(dir / "out/n000_my_photo.jpg", "done before");
    // A picture is known by its content, not by its extension.
    Save(in + "/n001.unknownext.png", Content(320, 240, 11));
    std::filesystem::rename(in + "/n001.unknownext.png", in + "/n001.unknownext");
    Save(in + "/n002 ok.png", Content(320, 240, 12));
    for (int i = 3; i < 100; ++i) WriteFile(in + Format("/n%03d", i), "not a picture");
    // The folder takes the place of file n050 in the sorted order, so it is entry 50 and gets a
    // progress line.
    std::filesystem::remove(in + "/n050");
    std::filesystem::create_directory(in + "/n050.jpg");
    // The first 300 bytes of a real photograph: it starts as a JPEG does but ends too early,
    // unlike the text files, which do not look like a picture at all.
    WriteFile(
        in + "/n100.jpg",
        ReadFile(std::string(QUENDA_SOURCE_DIR) + "/examples/photos/chelsea.jpg").substr(0, 300));

    const std::string pattern = dir.path() + "\\in\\n*", dst = dir.path() + "\\out";
    const RunResult r = testing_support::Run(ProgramPath("Intaker"), {pattern, dst});
    EXPECT_EQ(r.status, 2);
    const std::string folder = dir.path() + "\\in\\";
    // An exact comparison: the broken files add nothing to the standard output, and an entry that
    // is skipped still gets its progress line when its turn comes.
    EXPECT_EQ(r.out, StartLine(pattern, 300, dst) +
                         Format("Processing file %sn000 my photo.jpg\r", folder.c_str()) +
                         Format("Processing file %sn050.jpg\r", folder.c_str()) +
                         Format("Processing file %sn100.jpg\r", folder.c_str()) +
                         Summary(2, 1, 97) + FinalLine(101, dst));
    EXPECT_NE(r.err.find("Can't load input file: " + folder + "n003\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(folder + "n100.jpg"), std::string::npos) << r.err;
    // The folder is passed over silently and is not a failure.
    EXPECT_EQ(r.err.find("n050"), std::string::npos) << r.err;
    // Only the last extension is replaced: n001.unknownext becomes n001.jpg.
    EXPECT_EQ(ListDir(dir / "out"), (std::vector<std::string>{"Intake.csv", "n000_my_photo.jpg",
                                                              "n001.jpg", "n002_ok.jpg"}));
    // The old bytes show that an existing output is neither read as a picture nor written again.
    EXPECT_EQ(ReadFile(dir / "out/n000_my_photo.jpg"), "done before");
    EXPECT_EQ(cv::imread(dir / "out/n002_ok.jpg").size(), cv::Size(400, 296));
}

TEST(Intaker, PatternsAndDestinations) {
    struct Case {
        const char* what;
        const char* pattern;      // relative to the scratch folder
        const char* destination;  // relative to the scratch folder
        int count;
        std::vector<std::string> written;  // in the destination
        int status;
        std::string err;  // what the error stream begins with; %s: the pattern's folder
    };
    // The start and final lines are expected in every case, even with status 3. The folder given
    // alone holds one picture, yet three entries are counted; the text file blocker is among what
    // lies there, and the status stays 0.
    const std::vector<Case> cases = {
        {"nothing matches",
         "\\*.tif",
         "\\out",
         0,
         {},
         3,
         "No picture matches %s\\*.tif: give a folder of photographs, or a pattern such as "
         "D:\\Photos\\*.jpg\n"},
        {"missing folder",
         "\\none\\*.png",
         "\\out",
         0,
         {},
         3,
         "No photo folder %s\\none\\: the source %s\\none\\*.png names a folder that does not "
         "exist\n"},
        {"case does not matter", "\\*.PNG", "\\new\\deep\\out", 1, {"Intake.csv", "a.jpg"}, 0, ""},
        {"slashes make the parents too",
         "/*.png",
         "/work/a/b/NormorlizedImages",
         1,
         {"Intake.csv", "a.jpg"},
         0,
         ""},
        {"a folder alone: the pictures in it", "", "\\out", 3, {"Intake.csv", "a.jpg"}, 0, ""},
        {"a folder with a separator at its end", "/", "\\out", 3, {"Intake.csv", "a.jpg"}, 0, ""},
        {"a file in the destination's place", "\\*.png", "\\blocker", 1, {}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        Save(dir / "a.png", Content(320, 240, 13));
        // In the last case this file stands where the destination folder should be made, so the
        // save must fail.
        WriteFile(dir / "blocker", "a file");
        const std::string pattern = dir.path() + c.pattern, dst = dir.path() + c.destination;
        const RunResult r = testing_support::Run(ProgramPath("Intaker"), {pattern, dst});
        EXPECT_EQ(r.status, c.status);
        std::string err = c.err;
        // Fills in the scratch path at each %s; the missing-folder message has two. The loop ends
        // because the path that is put in holds no %s itself.
        for (size_t at; (at = err.find("%s")) != std::string::npos;) err.replace(at, 2, dir.path());
        // Compares only the beginning, so an empty err in the table checks nothing.
        EXPECT_EQ(r.err.substr(0, err.size()), err);
        EXPECT_EQ(r.out.substr(0, StartLine(pattern, 300, dst).size()),
                  StartLine(pattern, 300, dst));
        // Taken from the end of the output: nothing may follow the final line.
        EXPECT_EQ(r.out.substr(r.out.size() - FinalLine(c.count, dst).size()),
                  FinalLine(c.count, dst));
        if (std::string(c.destination) == "\\blocker") {
            EXPECT_EQ(ReadFile(dir / "blocker"), "a file");
            // The save is reported, and counted before the final line.
            EXPECT_EQ(r.err, "Can't save output file: " + dst + "\\a.jpg\n");
            // The three lines must follow one another directly. The picture counts as failed, not
            // as imported, because its save did not succeed.
            EXPECT_NE(r.out.find("1 of the results could not be saved\n" + Summary(0, 0, 1) +
                                 FinalLine(c.count, dst)),
                      std::string::npos)
                << r.out;
        } else {
            // The destination was given with backslashes; ListDir needs the path as this system
            // writes it.
            std::string native = dst;
            std::replace(native.begin(), native.end(), '\\', '/');
            EXPECT_EQ(ListDir(native), c.written);
        }
    }
}

TEST(Intaker, ParallelInstancesLeaveOnlyCompletePictures) {
    ScratchDir dir;
    const int pictures = 24;
    std::vector<std::string> names;
    for (int i = 0; i < pictures; ++i) {
        names.push_back(Format("p%02d.jpg", i));
        // 900x700 with its bands is 912x711. The trimmed picture scales to 385x300 and rounds down
        // to 384x296, the sizes checked below.
        Save(dir / names.back(), WithBands(Content(900, 700, 100 + i)));
    }
    const std::string pattern = dir.path() + "\\*.jpg", dst = dir.path() + "\\out";
    // Sized before the threads start and not changed afterwards: each thread writes through a
    // reference to its own element, so they need no lock, but the vector must not grow meanwhile.
    std::vector<RunResult> results(4);
    std::vector<std::thread> runs;
    for (RunResult& result : results)
        runs.emplace_back([&] {
            result = testing_support::Run(ProgramPath("Intaker"), {pattern, dst});
        });
    // The results may be read only after all the threads have ended.
    for (std::thread& t : runs) t.join();
    for (const RunResult& result : results) {
        // A picture that another instance has finished or is working on is no failure.
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find(FinalLine(pictures, dst)), std::string::npos);
    }
    // The capital letter sorts before the p of the pictures, so the record file comes first in the
    // listing; it is taken out again below.
    names.insert(names.begin(), "Intake.csv");
    EXPECT_EQ(ListDir(dir / "out"), names);  // no half-written or temporary files
    names.erase(names.begin());
    for (const std::string& name : names)
        EXPECT_EQ(cv::imread(dir / ("out/" + name)).size(), cv::Size(384, 296)) << name;
    // Records of instances that wrote at once follow one another whole, one
    // for each output; each picture was imported by one instance.
    const std::string text = ReadFile(dir / "out/Intake.csv");
    const std::vector<IntakeRecord> records = ParseIntakeRecords(text);
    // One record per line: if two instances had mixed their writes, some line would not parse and
    // the numbers would differ.
    EXPECT_EQ(records.size(), static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    EXPECT_EQ(records.size(), names.size());
    int imported = 0;
    for (const RunResult& result : results) {
        int done = 0, skipped = 0, failed = 0;
        const size_t at = result.out.find("Intaker: ");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(
            std::sscanf(result.out.c_str() + at, "Intaker: %d imported, %d already done, %d failed",
                        &done, &skipped, &failed),
            3);
        // Every instance accounts for all 24 pictures, whoever did the work.
        EXPECT_EQ(done + skipped, pictures);
        imported += done;
    }
    // Summed over the four instances, for example 8 + 7 + 5 + 4. A higher sum would mean that a
    // picture was imported twice.
    EXPECT_EQ(imported, pictures);
    for (const std::string& name : names) {
        const IntakeRecord* record = FindIntakeRecord(records, name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(record->photoSize, cv::Size(912, 711)) << name;
        EXPECT_EQ(record->outputSize, cv::Size(384, 296)) << name;
    }
}

// Names that would share an output, or the later stages' files, are named and
// counted failed; the first of them in the search's order (or the one an earlier
// run recorded) is imported.
TEST(Intaker, CollidingNamesAreNamedAndTheFirstIsImported) {
    struct Case {
        const char* what;
        std::vector<std::string> photos;  // in one folder
        std::vector<std::string> outputs;
        std::vector<std::string> refused;  // named on the error stream
    };
    // The search goes in byte order, which decides who is first: the blank sorts before the
    // underscore, A before a, and dog.png before dogm.png because the dot sorts before the m. The
    // M is compared without regard to case, so dogm clashes like catM.
    const std::vector<Case> cases = {
        {"a refined mask's name is another photo's outlined image",
         {"cat.jpg", "catM.jpg", "dogm.png", "dog.png"},
         {"cat.jpg", "dog.jpg"},
         {"catM.jpg", "dogm.png"}},
        {"a blank made underscore",
         {"my photo.jpg", "my_photo.jpg"},
         {"my_photo.jpg"},
         {"my_photo.jpg"}},
        {"formats and case", {"a.jpg", "A.png", "b.jpeg"}, {"A.jpg", "b.jpg"}, {"a.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::filesystem::create_directory(dir / "in");
        // Each photo gets different content.
        unsigned seed = 30;
        for (const std::string& photo : c.photos)
            Save(dir / ("in/" + photo), Content(320, 240, ++seed));
        const std::string dst = dir.path() + "\\out";
        const RunResult r =
            testing_support::Run(ProgramPath("Intaker"), {dir.path() + "\\in\\*", dst});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(Summary(static_cast<int>(c.outputs.size()), 0,
                                     static_cast<int>(c.refused.size()))),
                  std::string::npos)
            << r.out;
        for (const std::string& photo : c.refused)
            EXPECT_NE(r.err.find("Name clash: " + dir.path() + "\\in\\" + photo), std::string::npos)
                << r.err;
        std::vector<std::string> expected = c.outputs;
        expected.push_back("Intake.csv");
        // Sorted again because the place of Intake.csv depends on the case: after A.jpg but before
        // b.jpg.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListDir(dir / "out"), expected);
        // Refused photos leave no record.
        EXPECT_EQ(Records(dir / "out").size(), c.outputs.size());
    }
}

// Two memory cards with a photo of one name, imported one after the other into
// one folder: the record tells the second from the first, which stays as it is.
// The first card imported again is done; a name the first import took collides
// with a photo of the second in the later stages' files too.
TEST(Intaker, APhotoOfAnotherFolderDoesNotPassForDone) {
    ScratchDir dir;
    for (const char* card : {"card1", "card2"}) std::filesystem::create_directory(dir / card);
    Save(dir / "card1/IMG_0001.JPG", Content(320, 240, 40));
    Save(dir / "card2/IMG_0001.JPG", Content(320, 240, 41));
    // Clashes with the first card's photo although the names differ: the refined mask of IMG_0001
    // is called IMG_0001M.jpg.
    Save(dir / "card2/IMG_0001M.JPG", Content(320, 240, 42));
    const std::string dst = dir.path() + "\\out";
    const auto import = [&](const char* card) {
        return testing_support::Run(ProgramPath("Intaker"),
                                    {dir.path() + "\\" + card + "\\*.JPG", dst});
    };
    ASSERT_EQ(import("card1").status, 0);
    // Kept to show later that the second card did not touch this output.
    const std::string first = ReadFile(dir / "out/IMG_0001.jpg");
    const RunResult second = import("card2");
    EXPECT_EQ(second.status, 2);
    // Both photos of the second card count as failed. Counting the one of the same name as already
    // done would hide that it was not imported.
    EXPECT_NE(second.out.find(Summary(0, 0, 2)), std::string::npos) << second.out;
    const std::string card1Photo = dir.path() + "\\card1\\IMG_0001.JPG";
    // The message gives the refused photo, the output it would have had and the photo that output
    // was made from.
    EXPECT_NE(second.err.find("Name clash: " + dir.path() +
                              "\\card2\\IMG_0001.JPG would be "
                              "imported as " +
                              dst + "\\IMG_0001.jpg, made from " + card1Photo + "\n"),
              std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find("Name clash: " + dir.path() + "\\card2\\IMG_0001M.JPG"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(ReadFile(dir / "out/IMG_0001.jpg"), first);
    const std::vector<IntakeRecord> records = Records(dir / "out");
    // The refused photos add no record, and the one that exists still points to the first card.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].photoPath, card1Photo);
    const RunResult again = import("card1");
    EXPECT_EQ(again.status, 0);
    // Now the path matches the record, so the same output does count as already done.
    EXPECT_NE(again.out.find(Summary(0, 1, 0)), std::string::npos) << again.out;
    // The same photograph named otherwise: relative, with slashes.
    const RunResult relative =
        testing_support::Run(ProgramPath("Intaker"), {"card1/IMG_0001.JPG", dst}, dir.path());
    EXPECT_EQ(relative.status, 0) << relative.err;
    EXPECT_NE(relative.out.find(Summary(0, 1, 0)), std::string::npos) << relative.out;
}

// A name found in a folder is one name: a backslash in it leads nowhere, and the
// file is named, not lost.
TEST(Intaker, ANameWithABackslashIsRefusedAndNamed) {
    ScratchDir dir;
    const std::string in = dir / "a/b/photos";
    std::filesystem::create_directories(in);
    // Read as a path, the name would lead from the photo folder to a/outside
    // and from the destination, a/b/photos/out, to a/b/outside.
    std::filesystem::create_directories(dir / "a/outside");
    std::filesystem::create_directories(dir / "a/b/outside");
    // Here only the slash separates folders, so this creates a single file whose name contains the
    // backslashes.
    Save(in + "/..\\..\\outside\\escaped.jpg", Content(320, 240, 50));
    // A picture that loads, at the place the name would lead to: if the name were followed as a
    // path, the import would succeed and show up in the counts.
    Save(dir / "a/outside/escaped.jpg", Content(320, 240, 52));
    Save(in + "/holiday\\beach.jpg", Content(320, 240, 51));
    Save(in + "/fine.jpg", Content(320, 240, 53));
    const std::string pattern = dir.path() + "\\a\\b\\photos\\*.jpg";
    const std::string dst = dir.path() + "\\a\\b\\photos\\out";
    const RunResult r = testing_support::Run(ProgramPath("Intaker"), {pattern, dst});
    EXPECT_EQ(r.status, 2);
    // Three entries match: fine.jpg is imported and the two with a backslash fail. The out folder
    // does not match *.jpg.
    EXPECT_NE(r.out.find(Summary(1, 0, 2) + FinalLine(3, dst)), std::string::npos) << r.out;
    for (const char* name : {"..\\..\\outside\\escaped.jpg", "holiday\\beach.jpg"})
        EXPECT_NE(r.err.find("Can't take file " + dir.path() + "\\a\\b\\photos\\" + name +
                             ": its name holds a backslash"),
                  std::string::npos)
            << r.err;
    EXPECT_EQ(ListDir(in + "/out"), (std::vector<std::string>{"Intake.csv", "fine.jpg"}));
    // Nothing was written where the name would have led from the destination.
    EXPECT_EQ(ListDir(dir / "a/b/outside"), std::vector<std::string>{});
    EXPECT_EQ(ListDir(dir / "a/outside"), std::vector<std::string>{"escaped.jpg"});
    EXPECT_EQ(Records(in + "/out").size(), 1u);
}

// A small file may declare a huge picture: the declared size is checked against
// the limit before a pixel is decoded, and the limit can be set.
TEST(Intaker, APictureOverThePixelLimitIsRefusedBeforeItIsDecoded) {
    ScratchDir dir;
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", Content(640, 480, 60), jpeg));
    std::string huge(jpeg.begin(), jpeg.end());
    // The marker that opens the frame header of a baseline JPEG. After it come two bytes of length
    // and one of precision, so the height is at offset 5 and the width at offset 7, each in two
    // bytes.
    const size_t sof = huge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    for (const int at : {5, 7}) {  // height, then width: 30000
        // High byte first: 30000 is 0x7530, so 0x75 and then 0x30. The header then declares 900
        // megapixels, while the data behind it is still that of 640x480.
        huge[sof + at] = static_cast<char>(30000 >> 8);
        huge[sof + at + 1] = static_cast<char>(30000 & 0xFF);
    }
    WriteFile(dir / "huge.jpg", huge);
    // On either side of the 0.5 limit used below: 640x480 is 0.31 megapixels, 1000x800 is 0.8.
    Save(dir / "vga.jpg", Content(640, 480, 61));
    Save(dir / "big.jpg", Content(1000, 800, 62));
    struct Case {
        std::vector<std::string> options;
        int status;
        std::vector<std::string> outputs;
        std::vector<std::string> refused;  // with the limit's megapixels
    };
    // Sizes are given as width*height here. Zero is refused like a word, since the limit has to be
    // positive.
    const std::vector<Case> cases = {
        {{},
         2,
         {"big.jpg", "vga.jpg"},
         {"huge.jpg declares 30000*30000 pixels, more than the "
          "limit of 200 megapixels\n"}},
        {{"--max-megapixels=0.5"},
         2,
         {"vga.jpg"},
         {"big.jpg declares 1000*800 pixels, more than the limit of 0.5 megapixels\n",
          "huge.jpg declares 30000*30000"}},
        {{"--max-megapixels=no"}, 1, {}, {}},
        {{"--max-megapixels=0"}, 1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
        // The inputs are shared by the cases; a new destination for each keeps outputs of one case
        // from passing for done in the next.
        ScratchDir out;
        std::vector<std::string> args = c.options;
        // The pattern and the destination go before the option, which must not be taken for the
        // length that a third argument gives.
        args.insert(args.begin(), {dir.path() + "\\*.jpg", out.path() + "\\o"});
        const RunResult r = testing_support::Run(ProgramPath("Intaker"), args);
        EXPECT_EQ(r.status, c.status);
        for (const std::string& line : c.refused)
            EXPECT_NE(r.err.find("Input file " + dir.path() + "\\" + line), std::string::npos)
                << r.err;
        // A bad limit ends the run before anything is made; the error stream holds this one line
        // and nothing else.
        if (c.status == 1) {
            EXPECT_EQ(r.err,
                      "Intaker: " + c.options[0] + " wants a positive number of megapixels\n");
            EXPECT_TRUE(ListDir(out.path()).empty());
            continue;
        }
        std::vector<std::string> expected = c.outputs;
        expected.insert(expected.begin(), "Intake.csv");
        EXPECT_EQ(ListDir(out / "o"), expected);
    }
}

// A picture is claimed before it is decoded: one that a live process has
// claimed is left to it (and counts as done here), one whose claimant has died
// is taken over.
TEST(Intaker, AClaimedPictureIsLeftToItsLiveClaimant) {
    // The child leaves through _exit, so it does not run the exit handlers or flush the buffers it
    // shares with the test program. It must also be waited for: until then its id still belongs to
    // a process and the claim would look alive.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);  // a process id that no process has now
    ScratchDir dir;
    Save(dir / "live.jpg", Content(320, 240, 70));
    Save(dir / "dead.jpg", Content(320, 240, 71));
    std::filesystem::create_directory(dir / "out");
    // A process id means something only on its own machine, so a claim names the host as well.
    const std::string host = platform::ThisHostName();
    // This test's own process, which lives as long as the run does. The claim has the output's
    // name with a dot before it.
    WriteFile(dir / "out/.live.jpg.claim", host + " " + std::to_string(::getpid()));
    WriteFile(dir / "out/.dead.jpg.claim", host + " " + std::to_string(child));
    const RunResult r = testing_support::Run(ProgramPath("Intaker"),
                                             {dir.path() + "\\*.jpg", dir.path() + "\\out"});
    EXPECT_EQ(r.status, 0);
    // dead.jpg is imported and live.jpg counts as already done, although it has no output yet.
    EXPECT_NE(r.out.find(Summary(1, 1, 0)), std::string::npos) << r.out;
    // The live claim is still there and its picture was not made; the dead one's claim is gone
    // once its picture is written.
    EXPECT_EQ(ListDir(dir / "out"),
              (std::vector<std::string>{".live.jpg.claim", "Intake.csv", "dead.jpg"}));
}

}  // namespace
