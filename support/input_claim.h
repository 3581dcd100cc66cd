// The claim on one input of a stage that works a folder in parallel, taken
// before the input is computed, so that of N processes walking the same inputs
// each computes a different one. A hidden marker beside the input's output,
// created exclusively, names the claiming process (host and process id) until
// the output is in place; a marker whose claimant has gone is taken over, by
// the refinement's rule (support/mask_claim.h). The output itself is still
// created exclusively (platform::OutputClaim), so that an output made without
// a marker (none could be written) is never written twice either.
#pragma once

#include <string>
#include <utility>

#include "platform/output_claim.h"

class InputClaim {
  public:
    // The marker beside an output: folder\name becomes folder\.name.claim.
    static std::string MarkerOf(const std::string& outputPath);

    explicit InputClaim(std::string markerPath) : m_markerPath(std::move(markerPath)) {}
    ~InputClaim() { Release(); }
    InputClaim(const InputClaim&) = delete;
    InputClaim& operator=(const InputClaim&) = delete;

    // Creates the marker, or takes over one whose claimant has gone: Won (this
    // process holds it), Lost (another live process does) or Failed (no marker
    // can be written here; reported by the caller as it sees fit).
    platform::ClaimResult Take();
    // True: compute the input (this process holds the marker, or none can be
    // written here and the output's creation alone decides). False: another
    // live process holds it.
    bool Begin() { return Take() != platform::ClaimResult::Lost; }
    // True when Take won the marker from a claimant that had gone mid-work.
    bool TookOver() const { return m_tookOver; }
    // True when a marker stands beside the output (its claimant at work, or
    // gone before it finished).
    bool Marked() const;
    // Takes over a marker whose claimant has gone; true when this process now
    // holds it.
    bool TakeOver();
    // Removes the marker this process holds; no-op otherwise.
    void Release();

  private:
    std::string m_markerPath;
    bool m_held = false;
    bool m_tookOver = false;
};
