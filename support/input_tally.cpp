/*
 * Counts what became of one process's inputs, hands the counts on as a printed line or a
 * tab-separated record, and folds such records back into one total per program. Add and Merge
 * build up the counters and failed names that PrintSummary writes out. SumRecords reads the text
 * PrintSummary appends, so the two must agree on the field order, the tab and line feed, and the
 * separator between names.
 */
#include "support/input_tally.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/file_system.h"
#include "platform/process.h"

namespace {

constexpr char kNameSeparator = '\x1f';

}  // namespace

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

// The count goes through the other overload; a failure added there directly is counted but leaves
// no name.
void InputTally::Add(InputOutcome outcome, const std::string& input) {
    Add(outcome);
    if (outcome == InputOutcome::Failed) m_failedInputs.push_back(input);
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
    m_failedInputs.insert(m_failedInputs.end(), other.m_failedInputs.begin(),
                          other.m_failedInputs.end());
}

std::string InputTally::SummaryLine(const std::string& program, const std::string& doneWord) const {
    return program + ": " + std::to_string(m_done) + " " + doneWord + ", " +
           std::to_string(m_alreadyDone) + " already done, " + std::to_string(m_failed) + " failed";
}

void InputTally::PrintSummary(const char* program, const char* doneWord) const {
    const std::string tallyFile = platform::EnvironmentValue(kTallyFileVariable);
    if (!tallyFile.empty()) {
        std::string names;
        for (const std::string& input : m_failedInputs) {
            if (!names.empty()) names += kNameSeparator;
            // A name holding a separator of the record would cut it short.
            for (char c : input) names += c == '\t' || c == '\n' || c == kNameSeparator ? '?' : c;
        }
        // The names come last, so a run without failures ends in a tab and an empty field.
        const std::string record = std::string(program) + "\t" + doneWord + "\t" +
                                   std::to_string(m_done) + "\t" + std::to_string(m_alreadyDone) +
                                   "\t" + std::to_string(m_failed) + "\t" + names + "\n";
        if (platform::AppendRecord(tallyFile, record) == platform::AppendResult::Appended) return;
    }
    std::printf("%s\n", SummaryLine(program, doneWord).c_str());
    std::fflush(stdout);
}

// Folds each whole line into its program's Sum, and derives already done only when all records are
// in. Two records of 2 done, 2 already done and 1 failed, naming the same input, give 4 done, 5
// inputs and one distinct failure, so 5 - 4 - 1 = 0 already done.
std::vector<TallyTotal> SumRecords(const std::string& text) {
    struct Sum {
        TallyTotal total;
        int inputs = 0;                  // the most inputs one record accounts for
        int unnamedFailures = 0;         // failures of records that name none
        std::set<std::string> failures;  // failed inputs, each once
    };
    std::vector<Sum> sums;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string program, doneWord, counted[3], names;
        if (!std::getline(fields, program, '\t') || !std::getline(fields, doneWord, '\t') ||
            !std::getline(fields, counted[0], '\t') || !std::getline(fields, counted[1], '\t'))
            continue;
        const bool named = static_cast<bool>(std::getline(fields, counted[2], '\t'));
        if (named) {
            std::getline(fields, names);
        } else {
            std::istringstream rest(counted[1]);
            std::getline(rest, counted[1], '\t');
            if (!std::getline(rest, counted[2])) continue;
        }
        int counts[3];
        bool whole = true;
        for (int i = 0; i < 3; ++i) {
            char* end = nullptr;
            const long value = std::strtol(counted[i].c_str(), &end, 10);
            // An empty field also leaves end on the terminator, hence its own test. The upper
            // bound turns away strtol's clamped overflow value too and keeps the cast to int
            // exact.
            whole = whole && !counted[i].empty() && *end == '\0' && value >= 0 && value < 1 << 30;
            counts[i] = static_cast<int>(value);
        }
        if (!whole) continue;
        Sum* sum = nullptr;
        // Looked up afresh for each line, because emplace_back may move the elements and leave an
        // earlier pointer dangling.
        for (Sum& s : sums)
            if (s.total.program == program) sum = &s;
        if (sum == nullptr) {
            sums.emplace_back();
            sums.back().total = {program, doneWord, InputTally(), 0};
            sum = &sums.back();
        }
        sum->total.tally.Merge(InputTally(counts[0], 0, 0));
        sum->inputs = std::max(sum->inputs, counts[0] + counts[1] + counts[2]);
        size_t namedHere = 0;
        for (size_t start = 0; named && start < names.size();) {
            size_t end = names.find(kNameSeparator, start);
            if (end == std::string::npos) end = names.size();
            sum->failures.insert(names.substr(start, end - start));
            ++namedHere;
            start = end + 1;
        }
        // Where a record names inputs, the set does the counting and drops repeats between
        // processes; without names, repeats cannot be told apart and the counts add up.
        if (namedHere == 0) sum->unnamedFailures += counts[2];
        ++sum->total.processes;
    }
    std::vector<TallyTotal> totals;
    for (Sum& sum : sums) {
        const int done = sum.total.tally.Count(InputOutcome::Done);
        const int failed = static_cast<int>(sum.failures.size()) + sum.unnamedFailures;
        // The floor is needed when unnamed failures repeat: two records of 1 done, 1 already done
        // and 1 failed give 3 - 2 - 2 = -1, kept at 0.
        sum.total.tally = InputTally(done, std::max(0, sum.inputs - done - failed), failed);
        totals.push_back(sum.total);
    }
    return totals;
}
