// Where the whole chain's time goes: every stage on (the cut-out too), CPU_CORE
// = 1, pinned to one core, over 24 photographs (12 of 12 and 12 of 24
// megapixels). Each round times the chain as one Quenda run and then stage by
// stage (one Quenda run per stage over a second working directory), and prints
// the time per photograph and each stage's share; then the cut-out once more
// with its alpha from the refined mask rather than the default saliency map.
//
//   chain_shares_bench [rounds] [core] [workFolder]
//   (by default 3 rounds on core 10; pick an idle one)
//
// The photographs are made once and kept in workFolder\photos (by default a
// folder of the build).
// MaskMender writes its log, MaskMend.log, into the current folder: run the
// benchmark from the build folder.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/chain_runs.h"

namespace {

using chain_runs::kStages;

constexpr int kPhotos = 24;
constexpr size_t kStageCount = sizeof kStages / sizeof kStages[0];

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string core = argc > 2 ? argv[2] : "10";
    const std::string data = argc > 3 && argv[3][0] != '\0' ? argv[3] : QUENDA_BENCH_DATA_DIR;
    platform::MakeDirectory(data);
    const std::string photos = data + "\\photos";
    chain_runs::MakePhotos(photos, kPhotos, {12.0, 24.0});
    chain_runs::PrintMachine();
    std::printf(
        "%d photographs (12 of 12, 12 of 24 megapixels); every stage on, CPU_CORE = 1, "
        "pinned to core %s\n",
        kPhotos, core.c_str());
    chain_runs::Pin(core);

    std::vector<std::string> allStages;
    for (const chain_runs::StageProgram& stage : kStages) allStages.push_back(stage.switchKey);
    std::vector<double> wholeMs, stageMs[kStageCount], sumMs, maskAlphaMs;
    bool allDone = true;
    for (int round = 0; round < rounds; ++round) {
        const std::string whole = data + "\\whole", staged = data + "\\staged";
        chain_runs::FreshWorkDir(whole);
        const chain_runs::QuendaRun run = chain_runs::RunQuenda(data, whole, photos, allStages, 1);
        wholeMs.push_back(run.ms);
        const int cutOut = chain_runs::CountOutputs(whole, kStages[kStageCount - 1]);
        allDone = allDone && run.status == 0 && cutOut == kPhotos;
        std::printf(
            "\nround %d: whole chain in one Quenda run %.0f ms (%.3f s per photo), "
            "status %d, %d cut-outs\n",
            round + 1, run.ms, run.ms / 1000 / kPhotos, run.status, cutOut);
        chain_runs::FreshWorkDir(staged);
        double sum = 0;
        for (size_t s = 0; s < kStageCount; ++s) {
            const chain_runs::QuendaRun one =
                chain_runs::RunQuenda(data, staged, photos, {kStages[s].switchKey}, 1);
            stageMs[s].push_back(one.ms);
            sum += one.ms;
            const int outputs = chain_runs::CountOutputs(staged, kStages[s]);
            allDone = allDone && one.status == 0 && outputs == kPhotos;
            std::printf("  %-11s %7.0f ms  status %d  %d outputs\n", kStages[s].program, one.ms,
                        one.status, outputs);
        }
        sumMs.push_back(sum);
        // The cut-out's alpha from the refined mask instead of the default
        // saliency map, over the same inputs: what the soft alpha costs.
        const chain_runs::StageProgram& cutter = kStages[kStageCount - 1];
        chain_runs::EmptyFolder(staged + "\\" + cutter.outputFolder);
        const chain_runs::QuendaRun masked = chain_runs::RunQuenda(
            data, staged, photos, {cutter.switchKey}, 1, "CutoutAlpha = mask\n");
        maskAlphaMs.push_back(masked.ms);
        std::printf("  %-11s %7.0f ms  status %d  %d outputs, with CutoutAlpha = mask\n",
                    cutter.program, masked.ms, masked.status,
                    chain_runs::CountOutputs(staged, cutter));
    }

    std::printf("\nmedians of %d rounds%s\n", rounds,
                allDone ? "" : " (SOME RUN LEFT AN OUTPUT UNMADE OR FAILED: see above)");
    std::printf("whole chain: %.0f ms, %.3f s per photo (the bound was 0.8 s)\n",
                chain_runs::Median(wholeMs), chain_runs::Median(wholeMs) / 1000 / kPhotos);
    const double sum = chain_runs::Median(sumMs);
    std::printf("stage by stage: %.0f ms, %.3f s per photo\n", sum, sum / 1000 / kPhotos);
    std::printf("  %-11s %9s %8s %6s\n", "stage", "total", "/photo", "share");
    for (size_t s = 0; s < kStageCount; ++s) {
        const double ms = chain_runs::Median(stageMs[s]);
        std::printf("  %-11s %6.0f ms %5.0f ms %5.1f %%\n", kStages[s].program, ms, ms / kPhotos,
                    100 * ms / std::max(sum, 1.0));
    }
    const double masked = chain_runs::Median(maskAlphaMs);
    std::printf(
        "Cutter with CutoutAlpha = mask: %.0f ms, %.0f ms per photo; the chain so: %.3f s "
        "per photo\n",
        masked, masked / kPhotos,
        (sum - chain_runs::Median(stageMs[kStageCount - 1]) + masked) / 1000 / kPhotos);
    return 0;
}
