#include "support/input_tally.h"

#include <cstdio>
#include <sstream>

#include "platform/file_system.h"
#include "platform/process.h"

void InputTally::Add(InputOutcome outcome) {
    switch (outcome) {
        case InputOutcome::Done:
            ++m_done;
            break;
        case InputOutcome::AlreadyDone:
            ++m_alreadyDone;
            break;
        case InputOutcome::Failed:
            ++m_failed;
            break;
    }
}

int InputTally::Count(InputOutcome outcome) const {
    switch (outcome) {
        case InputOutcome::Done:
            return m_done;
        case InputOutcome::AlreadyDone:
            return m_alreadyDone;
        case InputOutcome::Failed:
            return m_failed;
    }
    return 0;
}

void InputTally::Merge(const InputTally& other) {
    m_done += other.m_done;
    m_alreadyDone += other.m_alreadyDone;
    m_failed += other.m_failed;
}

std::string InputTally::SummaryLine(const std::string& program, const std::string& doneWord) const {
    return program + ": " + std::to_string(m_done) + " " + doneWord + ", " +
           std::to_string(m_alreadyDone) + " already done, " + std::to_string(m_failed) + " failed";
}

void InputTally::PrintSummary(const char* program, const char* doneWord) const {
    const std::string tallyFile = platform::EnvironmentValue(kTallyFileVariable);
    if (!tallyFile.empty()) {
        const std::string record = std::string(program) + "\t" + doneWord + "\t" +
                                   std::to_string(m_done) + "\t" + std::to_string(m_alreadyDone) +
                                   "\t" + std::to_string(m_failed) + "\n";
        if (platform::AppendRecord(tallyFile, record) == platform::AppendResult::Appended) return;
    }
    std::printf("%s\n", SummaryLine(program, doneWord).c_str());
    std::fflush(stdout);
}

std::vector<TallyTotal> SumRecords(const std::string& text) {
    std::vector<TallyTotal> totals;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string program, doneWord, rest;
        int counts[3] = {0, 0, 0};
        if (!std::getline(fields, program, '\t') || !std::getline(fields, doneWord, '\t') ||
            !(fields >> counts[0] >> counts[1] >> counts[2]) || (fields >> rest))
            continue;
        TallyTotal* total = nullptr;
        for (TallyTotal& t : totals)
            if (t.program == program) total = &t;
        if (total == nullptr) {
            totals.push_back({program, doneWord, InputTally(), 0});
            total = &totals.back();
        }
        total->tally.Merge(InputTally(counts[0], counts[1], counts[2]));
        ++total->processes;
    }
    return totals;
}
