// Cutter as the pipeline runs it: photographs taken in by Intaker, refined masks
// laid where the refinement puts them, and the cut-outs, messages and statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <thread>

#include "cutout/alpha_source.h"
#include "cutout/cut_out_file.h"
#include "platform/host_name.h"
#include "platform/output_claim.h"
#include "support/intake_record.h"
#include "tests/test_support.h"

namespace {

using testing_support::ProgramPath;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::WriteFile;
using Args = std::vector<std::string>;

// A textured photograph with a red disc; framed, it sits in white and grey
// bands of different widths on every side.
cv::Mat Photo(cv::Size content, cv::Point centre, int radius, bool framed, unsigned seed) {
    std::mt19937 rng(seed);
    cv::Mat photo(content, CV_8UC3);
    for (int y = 0; y < content.height; ++y)
        for (int x = 0; x < content.width; ++x)
            photo.at<cv::Vec3b>(y, x) =
                cv::Vec3b(90 + (x * 7 + y * 3) % 60, 110 + rng() % 40, 60 + (y * 5) % 50);
    cv::circle(photo, centre, radius, cv::Scalar(30, 40, 220), cv::FILLED, cv::LINE_AA);
    if (!framed) return photo;
    cv::Mat framedPhoto;
    cv::copyMakeBorder(photo, framedPhoto, 6, 4, 3, 9, cv::BORDER_CONSTANT,
                       cv::Scalar(128, 128, 128));
    cv::copyMakeBorder(framedPhoto, framedPhoto, 10, 2, 12, 5, cv::BORDER_CONSTANT,
                       cv::Scalar(255, 255, 255));
    return framedPhoto;
}

// What the refinement would have written for a photograph: the disc in the
// imported image's pixels, from the import's record; and the saliency map
// beside it, by default the same disc.
void WriteRefined(const std::string& wkDir, const std::string& base, const IntakeRecord& record,
                  cv::Point centre, int radius, int mapRadius = 0) {
    const double sx = static_cast<double>(record.outputSize.width) / record.keptBox.width;
    const double sy = static_cast<double>(record.outputSize.height) / record.keptBox.height;
    const auto disc = [&](int r) {
        cv::Mat mask = cv::Mat::zeros(record.outputSize, CV_8U);
        cv::ellipse(mask,
                    cv::Point(cvRound((centre.x - record.keptBox.x + 0.5) * sx - 0.5),
                              cvRound((centre.y - record.keptBox.y + 0.5) * sy - 0.5)),
                    cv::Size(cvRound(r * sx), cvRound(r * sy)), 0, 0, 360, 255, cv::FILLED);
        return mask;
    };
    std::filesystem::create_directories(wkDir + "/RefinedReg");
    std::filesystem::create_directories(wkDir + "/Saliency");
    ASSERT_TRUE(cv::imwrite(wkDir + "/RefinedReg/" + base + "M.jpg", disc(radius)));
    ASSERT_TRUE(
        cv::imwrite(wkDir + "/Saliency/" + base + ".png", disc(mapRadius ? mapRadius : radius)));
    ASSERT_TRUE(cv::imwrite(wkDir + "/RefinedReg/" + base + ".jpg",
                            cv::Mat(record.outputSize, CV_8UC3, cv::Scalar(0, 0, 255))));
}

// One photograph, room.jpg, with a disc of radius 60 in the middle, as the
// import and the refinement leave it in dir (its map's disc mapRadius, or the
// same); the disc's centre.
cv::Point WriteRoom(const ScratchDir& dir, unsigned seed, int mapRadius = 0) {
    const cv::Point centre(200, 150);
    const cv::Mat photo = Photo(cv::Size(400, 300), centre, 60, false, seed);
    EXPECT_TRUE(cv::imwrite(dir / "room.jpg", photo));
    const IntakeRecord record{"room.jpg", dir / "room.jpg", photo.size(),
                              cv::Rect(cv::Point(0, 0), photo.size()), cv::Size(392, 296)};
    WriteRefined(dir.path(), "room", record, centre, 60, mapRadius);
    std::filesystem::create_directories(dir / "NormorlizedImages");
    WriteFile(dir / "NormorlizedImages/Intake.csv", FormatIntakeRecord(record));
    return centre;
}

// The base name the import gives a photograph's file: blanks made underscores.
std::string Underscored(std::string fileName) {
    std::replace(fileName.begin(), fileName.end(), ' ', '_');
    return fileName.substr(0, fileName.rfind('.'));
}

RunResult Import(const ScratchDir& dir, const std::string& photoFolder) {
    return testing_support::Run(ProgramPath("Intaker"), {dir.path() + "\\" + photoFolder + "\\*",
                                                         dir.path() + "\\NormorlizedImages"});
}

std::vector<IntakeRecord> Records(const ScratchDir& dir) {
    return ParseIntakeRecords(ReadFile(dir / "NormorlizedImages/Intake.csv"));
}

// Photographs as a camera leaves them: one in a frame that the import trims,
// a progressive one, one that the camera recorded turned, in a folder whose
// name holds a comma and blanks. Each cut-out is its photograph, upright and at its own size, with
// the object opaque where it lies in the photograph and everything else clear.
TEST(Cutter, CutsOutEachPhotographAtItsOwnSize) {
    struct Case {
        const char* file;
        cv::Mat upright;  // the photograph as it is shown
        std::string bytes;
        cv::Point centre;  // of the disc, in the upright photograph
        int radius;
    };
    std::vector<Case> cases;
    {
        const cv::Mat framed = Photo(cv::Size(900, 640), cv::Point(380, 300), 140, true, 1);
        std::vector<uchar> jpeg;
        ASSERT_TRUE(cv::imencode(".jpg", framed, jpeg, {cv::IMWRITE_JPEG_QUALITY, 98}));
        cases.push_back({"framed photo.jpg", framed, std::string(jpeg.begin(), jpeg.end()),
                         cv::Point(380 + 15, 300 + 16), 140});
    }
    {
        // Progressive, of the framed one's size: decoded into the buffer that
        // one's cut-out leaves, beside all of its coefficients.
        const cv::Mat photo = Photo(cv::Size(929, 662), cv::Point(500, 330), 120, false, 3);
        std::vector<uchar> jpeg;
        ASSERT_TRUE(cv::imencode(".jpg", photo, jpeg,
                                 {cv::IMWRITE_JPEG_QUALITY, 98, cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
        cases.push_back({"progressive.jpg", photo, std::string(jpeg.begin(), jpeg.end()),
                         cv::Point(500, 330), 120});
    }
    {
        // Stored lying on its side; shown upright its disc sits at (140, 250).
        const cv::Mat upright = Photo(cv::Size(560, 760), cv::Point(140, 250), 90, false, 2);
        cv::Mat stored;
        cv::rotate(upright, stored, cv::ROTATE_90_COUNTERCLOCKWISE);
        std::vector<uchar> jpeg;
        ASSERT_TRUE(cv::imencode(".jpg", stored, jpeg, {cv::IMWRITE_JPEG_QUALITY, 98}));
        const std::string turned =
            testing_support::WithExifOrientation(std::string(jpeg.begin(), jpeg.end()), 6);
        cases.push_back({"turned.jpg", upright, turned, cv::Point(140, 250), 90});
    }
    ScratchDir dir;
    const std::string folder = "in, with blanks";
    std::filesystem::create_directory(dir / folder);
    for (const Case& c : cases) WriteFile(dir / (folder + "/" + c.file), c.bytes);
    ASSERT_EQ(Import(dir, folder).status, 0);
    const std::vector<IntakeRecord> records = Records(dir);
    ASSERT_EQ(records.size(), cases.size());

    for (const Case& c : cases) {
        const IntakeRecord* record = FindIntakeRecord(records, Underscored(c.file) + ".jpg");
        ASSERT_NE(record, nullptr) << c.file;
        WriteRefined(dir.path(), Underscored(c.file), *record, c.centre, c.radius);
    }

    const RunResult run = testing_support::Run(ProgramPath("Cutter"), {dir.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string summary = "Cutter: 3 cut out, 0 already done, 0 failed\n";
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), summary.size())), summary);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string base = Underscored(c.file);
        EXPECT_NE(run.out.find("Cutting out: " + dir.path() + "\\" + folder + "\\" + c.file),
                  std::string::npos)
            << run.out;
        const cv::Mat cutout = cv::imread(dir / ("Cutouts/" + base + ".png"), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(cutout.type(), CV_8UC4);
        ASSERT_EQ(cutout.size(), c.upright.size());
        cv::Mat colour, alpha;
        cv::cvtColor(cutout, colour, cv::COLOR_BGRA2BGR);
        cv::extractChannel(cutout, alpha, 3);
        // The colours are the photograph's.
        const cv::Mat loaded = cv::imread(dir / (folder + "/" + c.file), cv::IMREAD_COLOR);
        EXPECT_EQ(cv::norm(colour, loaded, cv::NORM_INF), 0.0);

        const IntakeRecord* record = FindIntakeRecord(Records(dir), base + ".jpg");
        ASSERT_NE(record, nullptr);
        cv::Mat outside = cv::Mat::ones(alpha.size(), CV_8U);
        outside(record->keptBox).setTo(0);
        EXPECT_EQ(cv::countNonZero(alpha & outside), 0) << "alpha over the frame";

        cv::Mat truth = cv::Mat::zeros(alpha.size(), CV_8U);
        cv::circle(truth, c.centre, c.radius, 255, cv::FILLED);
        cv::Mat difference;
        cv::absdiff(alpha, truth, difference);
        EXPECT_LT(cv::mean(difference)[0], 1.0);  // about the edge alone
        cv::Mat inner = cv::Mat::zeros(alpha.size(), CV_8U),
                far = cv::Mat::ones(alpha.size(), CV_8U);
        cv::circle(inner, c.centre, c.radius - 10, 1, cv::FILLED);
        cv::circle(far, c.centre, c.radius + 10, 0, cv::FILLED);
        double lo = 0, hi = 0;
        cv::minMaxLoc(alpha, &lo, nullptr, nullptr, nullptr, inner);
        cv::minMaxLoc(alpha, nullptr, &hi, nullptr, nullptr, far);
        EXPECT_EQ(lo, 255);
        EXPECT_EQ(hi, 0);
    }

    // A rerun finds the cut-outs and does nothing.
    const RunResult rerun = testing_support::Run(ProgramPath("Cutter"), {dir.path()});
    EXPECT_EQ(rerun.status, 0);
    EXPECT_EQ(rerun.out, "Cutter: 0 cut out, 3 already done, 0 failed\n");
}

// The options: lossless WebP files beside the PNG ones, with the same alpha and
// colours; with -clear the colour is 0 wherever the alpha is, and only there.
TEST(Cutter, WebPAndClearUnderTransparency) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "in");
    const cv::Mat photo = Photo(cv::Size(500, 380), cv::Point(230, 170), 90, true, 3);
    ASSERT_TRUE(cv::imwrite(dir / "in/p.jpg", photo));
    ASSERT_EQ(Import(dir, "in").status, 0);
    const std::vector<IntakeRecord> records = Records(dir);
    ASSERT_EQ(records.size(), 1u);
    const std::string base = records[0].outputName.substr(0, records[0].outputName.rfind('.'));
    WriteRefined(dir.path(), base, records[0], cv::Point(230 + 15, 170 + 16), 90);

    const RunResult first = testing_support::Run(ProgramPath("Cutter"), {dir.path()});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, "");
    const cv::Mat png = cv::imread(dir / ("Cutouts/" + base + ".png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(png.type(), CV_8UC4);
    cv::Mat alpha;
    cv::extractChannel(png, alpha, 3);
    ASSERT_GT(cv::countNonZero(alpha == 0), 0);
    cv::Mat cleared = png.clone();
    cleared.setTo(cv::Scalar::all(0), alpha == 0);
    const struct {
        std::vector<std::string> options;
        const char* extension;
        cv::Mat expected;
    } cases[] = {{{"-webp"}, ".webp", png},
                 {{"-clear"}, ".png", cleared},
                 {{"-webp", "-clear"}, ".webp", cleared}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::filesystem::remove_all(dir / "Cutouts");
        std::vector<std::string> args{dir.path()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = testing_support::Run(ProgramPath("Cutter"), args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const cv::Mat cutout =
            cv::imread(dir / ("Cutouts/" + base + c.extension), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(cutout.type(), CV_8UC4);
        EXPECT_EQ(cv::norm(cutout, c.expected, cv::NORM_INF), 0);
        EXPECT_EQ(testing_support::ListDir(dir / "Cutouts"),
                  (std::vector<std::string>{"." + base + ".from", base + c.extension}));
    }
}

// Masks that cannot be cut out are reported and left; the others are cut out.
// The outlined image of a photograph whose name ends in m matches the search for
// masks too, and is passed over without a word. A mask claimed by a cutter at
// work is left to it; one whose claimant has died is taken over, and the marker
// left beside a finished cut-out by a claimant that died is removed.
TEST(Cutter, ProblemsAreReportedAndTheRestCutOut) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "photos");
    const cv::Point centre(200, 150);
    const cv::Mat photo = Photo(cv::Size(400, 300), centre, 60, false, 3);
    auto record = [&](const std::string& base) {
        return IntakeRecord{base + ".jpg", dir.path() + "\\photos\\" + base + ".jpg", photo.size(),
                            cv::Rect(cv::Point(0, 0), photo.size()), cv::Size(392, 296)};
    };
    std::string records;
    for (const std::string base : {"room", "busy", "small", "gone", "changed"}) {
        if (base != "gone") {
            ASSERT_TRUE(cv::imwrite(dir / ("photos/" + base + ".jpg"),
                                    base == "changed" ? photo.colRange(0, 399) : photo));
        }
        records += FormatIntakeRecord(record(base));
        WriteRefined(dir.path(), base, record(base), centre, 60);
    }
    WriteRefined(dir.path(), "norecord", record("norecord"), centre, 60);
    ASSERT_TRUE(cv::imwrite(dir / "RefinedReg/smallM.jpg", cv::Mat::zeros(100, 100, CV_8U)));
    std::filesystem::create_directories(dir / "NormorlizedImages");
    WriteFile(dir / "NormorlizedImages/Intake.csv", records);
    std::filesystem::create_directories(dir / "Cutouts");
    const std::string host = platform::ThisHostName() + " ";
    WriteFile(dir / "Cutouts/.busy.claim", host + std::to_string(::getpid()));
    const std::string goneClaimant =
        host + std::to_string(testing_support::Run("/bin/true", {}).pid);
    WriteFile(dir / "Cutouts/.room.claim", goneClaimant);
    // A finished cut-out whose claimant died before it removed its marker.
    WriteRefined(dir.path(), "done", record("done"), centre, 60);
    records += FormatIntakeRecord(record("done"));
    WriteFile(dir / "NormorlizedImages/Intake.csv", records);
    WriteFile(dir / "Cutouts/done.png", "finished");
    WriteFile(dir / "Cutouts/.done.from",
              CutoutMadeFrom(dir.path(), {"doneM.jpg", dir / "RefinedReg/doneM.jpg"},
                             record("done"), kDefaultAlphaSource, {}));
    WriteFile(dir / "Cutouts/.done.claim", goneClaimant);

    const RunResult run = testing_support::Run(ProgramPath("Cutter"), {dir.path()});
    EXPECT_EQ(run.status, 2);
    const std::string refined = dir.path() + "\\RefinedReg\\";
    const std::string photos = dir.path() + "\\photos\\";
    // In the order of the walk, by name.
    EXPECT_EQ(run.err, "Photograph " + photos +
                           "changed.jpg is 399x300, its intake record says 400x300\n" +
                           "Can't load input file: " + photos + "gone.jpg\n" +
                           "No intake record for " + refined + "norecordM.jpg\n" + "Mask " +
                           refined + "smallM.jpg is 100x100, its intake record says 392x296\n");
    EXPECT_EQ(testing_support::ListDir(dir / "Cutouts"),
              (std::vector<std::string>{".busy.claim", ".done.from", ".room.from", "done.png",
                                        "room.png"}));
    EXPECT_EQ(testing_support::ReadFile(dir / "Cutouts/done.png"), "finished");
    EXPECT_NE(run.out.find("Cutter: 1 cut out, 2 already done, 4 failed\n"), std::string::npos)
        << run.out;
}

// The alpha follows the source named: the refined mask, the saliency map, or
// the mask with the map's values along its edge; with a classical map, or
// without a map (the problem reported), the alpha follows the mask.
TEST(Cutter, TheAlphaFollowsTheSourceNamed) {
    ScratchDir dir;
    const cv::Point centre = WriteRoom(dir, 5, 90);
    // The alpha along a line from the centre: opaque to about this radius.
    const auto opaqueTo = [&](const Args& extra) {
        std::filesystem::remove_all(dir / "Cutouts");
        Args args{dir.path()};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = testing_support::Run(ProgramPath("Cutter"), args);
        EXPECT_EQ(run.status, 0);
        const cv::Mat cutout = cv::imread(dir / "Cutouts/room.png", cv::IMREAD_UNCHANGED);
        EXPECT_EQ(cutout.type(), CV_8UC4);
        int radius = 0;
        while (radius < 140 && cutout.at<cv::Vec4b>(centre.y, centre.x + radius)[3] >= 128)
            ++radius;
        return std::make_pair(radius, run.err);
    };
    const auto [maskRadius, maskErr] = opaqueTo({"mask"});
    EXPECT_NEAR(maskRadius, 60, 1);
    EXPECT_EQ(maskErr, "");
    EXPECT_NEAR(opaqueTo({"map"}).first, 90, 1);
    EXPECT_NEAR(opaqueTo({}).first, 90, 1);  // the map by default
    EXPECT_NEAR(opaqueTo({"blend"}).first, 60 + kBlendBand, 1);
    // A map that Saliencer marked as its classical one is no matte: the mask
    // serves, without a word, as the fallback was reported by Saliencer.
    WriteFile(dir / "Saliency/room.classical", "");
    EXPECT_EQ(opaqueTo({"map"}), std::make_pair(maskRadius, std::string()));
    std::filesystem::remove(dir / "Saliency/room.classical");
    std::filesystem::remove(dir / "Saliency/room.png");
    const auto [radius, err] = opaqueTo({"blend"});
    EXPECT_EQ(radius, maskRadius);
    EXPECT_EQ(err, "No saliency map of the mask's size: " + dir.path() +
                       "\\Saliency\\room.png; the alpha follows the mask\n");
}

// A cut-out that cannot be written (here a file stands where the folder
// Cutouts should be) is reported as the other stages report a failed save.
TEST(Cutter, AFailedSaveIsReported) {
    ScratchDir dir;
    WriteRoom(dir, 4);
    WriteFile(dir / "Cutouts", "in the way");

    const RunResult run = testing_support::Run(ProgramPath("Cutter"), {dir.path()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Can't save output file: " + dir.path() + "\\Cutouts\\room.png\n");
    EXPECT_NE(run.out.find("Cutter: 0 cut out, 0 already done, 1 failed\n"), std::string::npos)
        << run.out;
}

// Four cutters over one working directory cut out every mask, each once.
TEST(Cutter, ParallelCuttersShareTheMasks) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "photos");
    std::filesystem::create_directories(dir / "NormorlizedImages");
    const int masks = 12;
    std::string records;
    for (int i = 0; i < masks; ++i) {
        const std::string base = cv::format("p%02d", i);
        const cv::Point centre(300 + 10 * i, 250);
        const cv::Mat photo = Photo(cv::Size(800, 600), centre, 120, false, 10 + i);
        ASSERT_TRUE(cv::imwrite(dir / ("photos/" + base + ".jpg"), photo));
        const IntakeRecord record{base + ".jpg", dir / ("photos/" + base + ".jpg"), photo.size(),
                                  cv::Rect(cv::Point(0, 0), photo.size()), cv::Size(392, 296)};
        records += FormatIntakeRecord(record);
        WriteRefined(dir.path(), base, record, centre, 120);
    }
    WriteFile(dir / "NormorlizedImages/Intake.csv", records);
    std::vector<RunResult> results(4);
    std::vector<std::thread> runs;
    for (RunResult& result : results)
        runs.emplace_back(
            [&] { result = testing_support::Run(ProgramPath("Cutter"), {dir.path()}); });
    for (std::thread& t : runs) t.join();
    std::string out;
    for (const RunResult& result : results) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        out += result.out;
    }
    int cut = 0;
    for (size_t at = out.find("Cutting out: "); at != std::string::npos;
         at = out.find("Cutting out: ", at + 1))
        ++cut;
    EXPECT_EQ(cut, masks) << out;
    std::vector<std::string> written = testing_support::ListDir(dir / "Cutouts");
    // Each cut-out and its record of what it was made from; no marker or
    // temporary file left.
    ASSERT_EQ(written.size(), static_cast<size_t>(2 * masks));
    written.erase(written.begin(), written.begin() + masks);  // the records, first by name
    for (const std::string& name : written)
        EXPECT_EQ(cv::imread(dir / ("Cutouts/" + name), cv::IMREAD_UNCHANGED).size(),
                  cv::Size(800, 600));
}

TEST(Cutter, CommandLineMistakesAndHelp) {
    ScratchDir dir;
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{}, 1}, {{dir.path(), "more"}, 1}, {{"--help"}, 0}};
    for (const auto& [args, status] : cases) {
        const RunResult run = testing_support::Run(ProgramPath("Cutter"), args, dir.path());
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.out,
                  "Usage: Cutter wkDir [mask|map|blend] [-webp] [-clear]\nExample:\n    Cutter "
                  "D:\\WorkSpace\\Tessel\\Test\n");
        EXPECT_EQ(testing_support::ListDir(dir.path()), std::vector<std::string>{});
    }
}

// A working directory without the earlier stages' outputs names the stage that
// makes them.
TEST(Cutter, NothingToWorkOnNamesTheStageThatMakesIt) {
    ScratchDir dir;
    const RunResult noMasks = testing_support::Run(ProgramPath("Cutter"), {dir.path()});
    EXPECT_EQ(noMasks.status, 3);
    EXPECT_EQ(noMasks.err, "Cutter: no refined masks in " + dir.path() +
                               "\\RefinedReg; MaskMender makes them\n");
    const cv::Mat photo = Photo(cv::Size(400, 300), cv::Point(200, 150), 60, false, 5);
    const IntakeRecord record{"room.jpg", dir / "room.jpg", photo.size(),
                              cv::Rect(cv::Point(0, 0), photo.size()), cv::Size(392, 296)};
    WriteRefined(dir.path(), "room", record, cv::Point(200, 150), 60);
    const RunResult noRecords = testing_support::Run(ProgramPath("Cutter"), {dir.path()});
    EXPECT_EQ(noRecords.status, 3);
    EXPECT_EQ(noRecords.err, "Cutter: no import records in " + dir.path() +
                                 "\\NormorlizedImages\\Intake.csv; Intaker makes them\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "Cutouts"));
}

// A cut-out knows what it was made from: a refined mask that changed is cut
// out again, and one that came out empty is no cut-out: it is named and counted
// failed, and the stale cut-out goes.
TEST(Cutter, AChangedMaskIsCutOutAgainAndAnEmptyOneIsNamed) {
    ScratchDir dir;
    const cv::Mat photo = Photo(cv::Size(400, 300), cv::Point(200, 150), 60, false, 6);
    ASSERT_TRUE(cv::imwrite(dir / "room.jpg", photo));
    ASSERT_TRUE(cv::imwrite(dir / "hall.jpg", photo));
    std::string records;
    for (const std::string base : {"room", "hall"}) {
        const IntakeRecord record{base + ".jpg", dir / (base + ".jpg"), photo.size(),
                                  cv::Rect(cv::Point(0, 0), photo.size()), cv::Size(392, 296)};
        records += FormatIntakeRecord(record);
        WriteRefined(dir.path(), base, record, cv::Point(200, 150), 60);
    }
    std::filesystem::create_directories(dir / "NormorlizedImages");
    WriteFile(dir / "NormorlizedImages/Intake.csv", records);
    // The refined mask as the alpha's source: with the map's, its refinement
    // does not decide what is object.
    ASSERT_EQ(testing_support::Run(ProgramPath("Cutter"), {dir.path(), "mask"}).status, 0);
    const std::string hall = ReadFile(dir / "Cutouts/hall.png");
    const std::string room = ReadFile(dir / "Cutouts/room.png");

    // The refined masks as a rerun of the refinement leaves them: room's
    // object moved, hall's gone.
    const IntakeRecord moved{"room.jpg", dir / "room.jpg", photo.size(),
                             cv::Rect(cv::Point(0, 0), photo.size()), cv::Size(392, 296)};
    WriteRefined(dir.path(), "room", moved, cv::Point(150, 120), 50);
    ASSERT_TRUE(cv::imwrite(dir / "RefinedReg/hallM.jpg", cv::Mat::zeros(296, 392, CV_8U)));
    const RunResult run = testing_support::Run(ProgramPath("Cutter"), {dir.path(), "mask"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "no object found in " + (dir / "hall.jpg") + "\n");
    EXPECT_EQ(run.out, "Cutting out: " + (dir / "room.jpg") +
                           "\nCutter: 1 cut out, 0 already done, 1 failed\n");
    EXPECT_FALSE(testing_support::FileExists(dir / "Cutouts/hall.png"));
    EXPECT_NE(ReadFile(dir / "Cutouts/room.png"), room);
    EXPECT_NE(hall, "");
    EXPECT_EQ(testing_support::ListDir(dir / "Cutouts"),
              (std::vector<std::string>{".room.from", "room.png"}));
}

}  // namespace
