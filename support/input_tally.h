// What became of the inputs of a stage program's walk, and the one summary
// line every stage program prints at its end, on standard output:
//   "<program>: <done> <what done means>, <skipped> already done, <failed> failed"
//
// Under Quenda a stage runs as several processes, and the user wants one line
// for the stage: Quenda names a tally file in the environment variable
// QUENDA_TALLY_FILE of the stage's processes, and each process's summary goes
// there as one record appended whole,
//   "<program>\t<what done means>\t<done>\t<skipped>\t<failed>\t<failed inputs>\n",
// instead of to standard output (the failed inputs' names joined by the unit
// separator, 0x1F); Quenda sums the records (SumRecords) and prints one line
// per stage. Every process of a stage walks the same inputs, and each input is
// done by one of them, but an input that fails is let go and fails again in
// every process that comes to it: the total counts the inputs, not the
// processes' reports of them (see SumRecords). A record that cannot be appended (the file's
// folder is not there, a launcher ran the process where it is not seen) is
// printed as the line instead, so no count is lost.
#pragma once

#include <string>
#include <vector>

enum class InputOutcome {
    Done,         // this run made the input's outputs
    AlreadyDone,  // its outputs existed, or another process claimed them
    Failed,       // it could not be read, or its outputs not be made or saved
};

constexpr const char kTallyFileVariable[] = "QUENDA_TALLY_FILE";

class InputTally {
  public:
    InputTally() = default;
    InputTally(int done, int alreadyDone, int failed)
        : m_done(done), m_alreadyDone(alreadyDone), m_failed(failed) {}

    void Add(InputOutcome outcome);
    // The same, keeping the name of an input that failed, for the totals.
    void Add(InputOutcome outcome, const std::string& input);
    int Count(InputOutcome outcome) const;
    // Adds the other tally's counts to this one's.
    void Merge(const InputTally& other);

    // doneWord says what Done means for the program ("refined", "imported").
    void PrintSummary(const char* program, const char* doneWord) const;
    // The summary line without its line feed.
    std::string SummaryLine(const std::string& program, const std::string& doneWord) const;

  private:
    int m_done = 0;
    int m_alreadyDone = 0;
    int m_failed = 0;
    std::vector<std::string> m_failedInputs;  // as Add was told them
};

// The sum of the records of one program in a tally file.
struct TallyTotal {
    std::string program;
    std::string doneWord;
    InputTally tally;
    int processes = 0;  // records summed
};

// The totals of a tally file's text, one per program in the order the
// programs first appear; lines that are not whole records are left out. Done
// is the sum over the records; failed counts each failed input once (the sum,
// for records that name none); already done is the rest of the inputs, which
// every process walked: the most any record accounts for.
std::vector<TallyTotal> SumRecords(const std::string& text);
