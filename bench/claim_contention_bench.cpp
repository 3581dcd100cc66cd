// Contention of the refinement's claims: runs many MaskMender processes at once
// over one working directory of a few hundred masks (copies of the bundled
// ones) and counts, per process, the claims it lost to another process, with
// link_counter preloaded (every exclusive create is a link(); a lost claim is
// one that failed because the name was taken). Beside it, in this process and
// on the same images, the cost of what a process pays per mask: a refinement,
// a lost claim by an exclusive save of the encoded colour image, a lost claim
// by an exclusive create of a small marker file, and a skip.
//
//   claim_contention_bench [processes] [masks] [rounds] [workFolder] [otherMaskMender]
//   (defaults 16, 320, 3 and a folder of the build, also for an empty
//   workFolder; pin it with taskset -c). With otherMaskMender (another build's
//   program) its rounds alternate with this build's and the ratio of the wall
//   times is printed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/output_claim.h"
#include "platform/process.h"
#include "refine/mask_operations.h"
#include "refine/mend_mask.h"

namespace {

struct Sample {
    std::string base;
    cv::Mat colour;
    cv::Mat mask;
};

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Copy(const std::string& from, const std::string& to) {
    std::vector<unsigned char> bytes;
    if (!platform::ReadWholeFile(from, &bytes) ||
        !platform::WriteFileAtomically(to, bytes, false)) {
        std::fprintf(stderr, "cannot copy %s to %s\n", from.c_str(), to.c_str());
        std::exit(1);
    }
}

void EmptyFolder(const std::string& folder) {
    for (const platform::FoundFile& f : platform::FindFiles(folder + "/*"))
        platform::RemoveFile(f.filePath);
    for (const platform::FoundFile& f : platform::FindFiles(folder + "/.*"))
        platform::RemoveFile(f.filePath);
}

// Standard output to /dev/null while the refinements print their pass lines.
class QuietOutput {
  public:
    QuietOutput() {
        std::fflush(stdout);
        m_saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietOutput() {
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
    }

  private:
    int m_saved;
};

template <typename Work>
double MillisecondsEach(int repeats, Work work) {
    const int64_t start = platform::RealTimeMilliseconds();
    for (int i = 0; i < repeats; ++i) work(i);
    return static_cast<double>(platform::RealTimeMilliseconds() - start) / repeats;
}

}  // namespace

int main(int argc, char** argv) {
    const int processes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16;
    const int masks = argc > 2 ? std::max(4, std::atoi(argv[2])) / 4 * 4 : 320;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const std::string work = argc > 4 && argv[4][0] != '\0' ? argv[4] : QUENDA_BENCH_DATA_DIR;
    const std::string source = work + "/source", wkDir = work + "/wk";
    for (const std::string& folder : {work, source, source + "/NormorlizedImages", wkDir,
                                      wkDir + "/NormorlizedImages", wkDir + "/Regions"})
        platform::MakeDirectory(folder);

    // The bundled photographs as the import makes them, and their rough masks.
    const std::string program = QUENDA_PROGRAM_DIR;
    if (platform::FindFiles(source + "/NormorlizedImages/*.jpg").size() < 4) {
        QuietOutput quiet;
        platform::WaitProgram(
            platform::StartProgram(program + "/Intaker", "\"" + std::string(QUENDA_SOURCE_DIR) +
                                                             "/examples/photos/*.jpg\" \"" +
                                                             source + "/NormorlizedImages\""));
    }
    std::vector<Sample> samples;
    for (const platform::FoundFile& f :
         platform::FindFiles(std::string(QUENDA_SOURCE_DIR) + "/examples/regions/*M.jpg")) {
        Sample s;
        s.base = f.fileName.substr(0, f.fileName.size() - 5);
        const std::string colourPath = source + "/NormorlizedImages/" + s.base + ".jpg";
        s.colour = platform::LoadImage(colourPath, cv::IMREAD_COLOR);
        s.mask = platform::LoadImage(f.filePath, cv::IMREAD_GRAYSCALE);
        if (s.colour.empty() || s.mask.empty()) {
            std::fprintf(stderr, "missing %s or %s\n", colourPath.c_str(), f.filePath.c_str());
            return 1;
        }
        cv::compare(s.mask, 50.0, s.mask, cv::CMP_GE);
        samples.push_back(s);
    }
    if (platform::FindFiles(wkDir + "/Regions/*M.jpg").size() != static_cast<size_t>(masks)) {
        EmptyFolder(wkDir + "/Regions");
        EmptyFolder(wkDir + "/NormorlizedImages");
        for (int k = 0; k < masks / 4; ++k) {
            for (const Sample& s : samples) {
                const std::string name = "c" + std::to_string(k) + "_" + s.base;
                Copy(source + "/NormorlizedImages/" + s.base + ".jpg",
                     wkDir + "/NormorlizedImages/" + name + ".jpg");
                Copy(std::string(QUENDA_SOURCE_DIR) + "/examples/regions/" + s.base + "M.jpg",
                     wkDir + "/Regions/" + name + "M.jpg");
            }
        }
    }
    std::printf("%d MaskMender processes over %d masks, %d rounds\n", processes, masks, rounds);

    // The processes, with the counter preloaded; their log goes to the work folder.
    const std::string counts = work + "/link-counts.txt";
    ::setenv("LD_PRELOAD", QUENDA_LINK_COUNTER, 1);
    ::setenv("QUENDA_LINK_COUNTS", counts.c_str(), 1);
    if (::chdir(work.c_str()) != 0) return 1;
    // This build's MaskMender, and another one to compare when given; their
    // rounds alternate.
    std::vector<std::string> programs = {program + "/MaskMender"};
    if (argc > 5) programs.push_back(argv[5]);
    std::vector<std::vector<double>> wallMs(programs.size()), lostShare(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t which = 0; which < programs.size(); ++which) {
            EmptyFolder(wkDir + "/RefinedReg");
            platform::RemoveFile(counts);
            std::vector<long> ids;
            int64_t start = 0;
            {
                QuietOutput quiet;
                start = platform::RealTimeMilliseconds();
                for (int p = 0; p < processes; ++p)
                    ids.push_back(platform::StartProgram(programs[which], wkDir));
                for (const long id : ids) platform::WaitProgram(id);
            }
            wallMs[which].push_back(static_cast<double>(platform::RealTimeMilliseconds() - start));
            const size_t outputs = platform::FindFiles(wkDir + "/RefinedReg/*.jpg").size();

            std::vector<long> lost;
            std::ifstream in(counts);
            long pid = 0, calls = 0, lostClaims = 0;
            while (in >> pid >> calls >> lostClaims) lost.push_back(lostClaims);
            std::sort(lost.begin(), lost.end());
            long total = 0;
            for (const long l : lost) total += l;
            lostShare[which].push_back(100.0 * static_cast<double>(total) / masks);
            std::printf(
                "round %d, %s: %.0f ms, %zu outputs (of %d); claims lost: %ld in all (%.1f%% of "
                "the masks), per process min %ld, median %ld, max %ld (%zu processes)\n",
                round + 1, programs[which].c_str(), wallMs[which].back(), outputs, 2 * masks, total,
                lostShare[which].back(), lost.empty() ? 0 : lost.front(),
                lost.empty() ? 0 : lost[lost.size() / 2], lost.empty() ? 0 : lost.back(),
                lost.size());
        }
    }
    ::unsetenv("LD_PRELOAD");

    // What each path costs, side by side on the same four images.
    const int repeats = 20;
    const std::string scratch = work + "/scratch";
    platform::MakeDirectory(scratch);
    double refineMs = 0;
    {
        QuietOutput quiet;
        refineMs = MillisecondsEach(repeats, [&](int i) {
            const Sample& s = samples[i % samples.size()];
            cv::Mat colour = s.colour.clone(), mask = s.mask.clone();
            MendMask(colour, mask);
            DrawRegionOutline(mask, colour, cv::Scalar(0, 0, 255, 0));
        });
    }
    for (const Sample& s : samples) {
        platform::SaveImage(scratch + "/" + s.base + ".jpg", s.colour);
        platform::WriteFileAtomically(scratch + "/." + s.base + ".claim", {'1'}, false);
    }
    const double lostBySaveMs = MillisecondsEach(repeats * 10, [&](int i) {
        const Sample& s = samples[i % samples.size()];
        platform::OutputClaim(scratch + "/" + s.base + ".jpg").Create(s.colour);
    });
    const double lostByMarkerMs = MillisecondsEach(repeats * 100, [&](int i) {
        const Sample& s = samples[i % samples.size()];
        platform::WriteFileAtomically(scratch + "/." + s.base + ".claim", {'1'}, true);
    });
    const double skipMs = MillisecondsEach(repeats * 10, [&](int i) {
        const Sample& s = samples[i % samples.size()];
        platform::LoadImage(wkDir + "/Regions/c0_" + s.base + "M.jpg", cv::IMREAD_GRAYSCALE);
        platform::LoadImage(wkDir + "/NormorlizedImages/c0_" + s.base + ".jpg", cv::IMREAD_COLOR);
        platform::PathExists(scratch + "/" + s.base + ".jpg");
    });
    std::printf(
        "\nper mask, in this process: refinement %.2f ms; a skip (two loads and a test) %.2f ms\n",
        refineMs, skipMs);
    std::printf(
        "a lost claim by exclusive save of the encoded colour image: %.3f ms (%.2f%% of "
        "a refinement)\n",
        lostBySaveMs, 100 * lostBySaveMs / refineMs);
    std::printf(
        "a lost claim by exclusive create of a marker file: %.3f ms (%.2f%% of a "
        "refinement)\n",
        lostByMarkerMs, 100 * lostByMarkerMs / refineMs);
    for (size_t which = 0; which < programs.size(); ++which)
        std::printf("\n%s, median of %d rounds: %.0f ms; claims lost %.1f%% of the masks",
                    programs[which].c_str(), rounds, Median(wallMs[which]),
                    Median(lostShare[which]));
    std::printf(
        "\nwork lost to lost claims, as a share of the refinements, for this build: "
        "%.2f%% if a loss costs a save, %.3f%% if it costs a marker\n",
        Median(lostShare[0]) * lostBySaveMs / refineMs,
        Median(lostShare[0]) * lostByMarkerMs / refineMs);
    if (programs.size() > 1)
        std::printf("ratio of wall times, the other program / this build's: %.3f\n",
                    Median(wallMs[1]) / std::max(Median(wallMs[0]), 1.0));
    return 0;
}
