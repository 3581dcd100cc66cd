// Whether the parallel stages split their work: each stage of the chain over
// 24 photographs of 12 megapixels, run by Quenda with CPU_CORE = 1 pinned to
// one core and with CPU_CORE = 4 pinned to four, side by side in every round.
// Prints each stage's wall time with 1 and with 4 processes, their ratio, and
// whether every input was computed exactly once (the stage's total over its
// processes, from Quenda's log, and the outputs it left). Each run is repeated
// over its finished outputs, which times the stage's fixed cost.
//
//   parallel_stages_bench [rounds] [oneCore] [fourCores] [workFolder]
//   (by default 3 rounds on core 10 and cores 10-13; pick idle ones)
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

struct StageFigures {
    std::vector<double> ms[2];  // with 1 and with 4 processes, one per round
    // The same run again over its finished outputs: what the stage costs
    // without work (starting Quenda and the processes, finding the inputs,
    // seeing each one done), which no number of processes divides.
    std::vector<double> rerunMs[2];
    std::vector<std::string> faults;  // runs that did not compute each input once
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string cores[2] = {argc > 2 ? argv[2] : "10", argc > 3 ? argv[3] : "10-13"};
    const int processes[2] = {1, 4};
    const std::string data = argc > 4 && argv[4][0] != '\0' ? argv[4] : QUENDA_BENCH_DATA_DIR;
    platform::MakeDirectory(data);
    const std::string photos = data + "\\photos";
    chain_runs::MakePhotos(photos, kPhotos, {12.0});
    chain_runs::PrintMachine();
    std::printf(
        "%d photographs of 12 megapixels; CPU_CORE = 1 pinned to core %s, "
        "CPU_CORE = 4 pinned to cores %s\n",
        kPhotos, cores[0].c_str(), cores[1].c_str());

    StageFigures figures[kStageCount];
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (round + turn) % 2;  // who goes first alternates
            chain_runs::Pin(cores[which]);
            const std::string workDir = data + "\\work" + std::to_string(processes[which]);
            chain_runs::FreshWorkDir(workDir);
            std::printf("\nround %d, CPU_CORE = %d on cores %s:\n", round + 1, processes[which],
                        cores[which].c_str());
            for (size_t s = 0; s < kStageCount; ++s) {
                const chain_runs::StageProgram& stage = kStages[s];
                const chain_runs::QuendaRun run = chain_runs::RunQuenda(
                    data, workDir, photos, {stage.switchKey}, processes[which]);
                const int done = chain_runs::DoneInTotal(run.totals, stage);
                const int outputs = chain_runs::CountOutputs(workDir, stage);
                figures[s].ms[which].push_back(run.ms);
                std::printf("  %-11s %7.0f ms  status %d  %s; %d outputs\n", stage.program, run.ms,
                            run.status, chain_runs::TotalOf(run.totals, stage).c_str(), outputs);
                const chain_runs::QuendaRun rerun = chain_runs::RunQuenda(
                    data, workDir, photos, {stage.switchKey}, processes[which]);
                figures[s].rerunMs[which].push_back(rerun.ms);
                std::printf("  %-11s %7.0f ms  again: %s\n", "", rerun.ms,
                            chain_runs::TotalOf(rerun.totals, stage).c_str());
                if (done != kPhotos || outputs != kPhotos || run.status != 0)
                    figures[s].faults.push_back("round " + std::to_string(round + 1) + " with " +
                                                std::to_string(processes[which]) + ": " +
                                                std::to_string(done) + " computed, " +
                                                std::to_string(outputs) + " outputs");
            }
        }
    }

    std::printf("\nmedians of %d rounds (bound of the ratio: at most 0.35)\n", rounds);
    std::printf("  %-11s %9s %9s %7s %9s %9s %12s  %s\n", "stage", "1 proc", "4 procs", "ratio",
                "fixed 1", "fixed 4", "ratio less", "each input computed once");
    std::printf("  %-11s %9s %9s %7s %9s %9s %12s\n", "", "", "", "", "", "", "fixed cost");
    for (size_t s = 0; s < kStageCount; ++s) {
        if (!kStages[s].parallel) continue;
        const StageFigures& f = figures[s];
        std::vector<double> ratios, workRatios;
        for (int round = 0; round < rounds; ++round) {
            ratios.push_back(f.ms[1][round] / std::max(f.ms[0][round], 1.0));
            workRatios.push_back((f.ms[1][round] - f.rerunMs[1][round]) /
                                 std::max(f.ms[0][round] - f.rerunMs[0][round], 1.0));
        }
        std::printf("  %-11s %6.0f ms %6.0f ms %7.3f %6.0f ms %6.0f ms %12.3f  %s\n",
                    kStages[s].program, chain_runs::Median(f.ms[0]), chain_runs::Median(f.ms[1]),
                    chain_runs::Median(ratios), chain_runs::Median(f.rerunMs[0]),
                    chain_runs::Median(f.rerunMs[1]), chain_runs::Median(workRatios),
                    f.faults.empty() ? "yes, in every run" : "NO:");
        for (const std::string& fault : f.faults) std::printf("      %s\n", fault.c_str());
    }
    return 0;
}
