// What became of the inputs of a stage program's walk, and the one summary
// line every stage program prints at its end, on standard output:
//   "<program>: <done> <what done means>, <skipped> already done, <failed> failed"
#pragma once

enum class InputOutcome {
    Done,         // this run made the input's outputs
    AlreadyDone,  // its outputs existed, or another process claimed them
    Failed,       // it could not be read, or its outputs not be made or saved
};

class InputTally {
  public:
    void Add(InputOutcome outcome);
    int Count(InputOutcome outcome) const;

    // doneWord says what Done means for the program ("refined", "imported").
    void PrintSummary(const char* program, const char* doneWord) const;

  private:
    int m_done = 0;
    int m_alreadyDone = 0;
    int m_failed = 0;
};
