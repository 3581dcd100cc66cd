/*
 * Keeps one counter per outcome of a walk and prints all three in one line. The switches have no
 * default, so a compiler that warns about unhandled enumerators can point at them when an outcome
 * is added.
 */
#include "support/input_tally.h"

#include <cstdio>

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
    // Reached only with a value that is none of the enumerators.
    return 0;
}

void InputTally::PrintSummary(const char* program, const char* doneWord) const {
    std::printf("%s: %d %s, %d already done, %d failed\n", program, m_done, doneWord, m_alreadyDone,
                m_failed);
    std::fflush(stdout);
}
