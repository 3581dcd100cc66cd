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

class InputClaim {
  public:
    // outputPath: folder\name of the output; the marker is folder\.name.claim.
    explicit InputClaim(const std::string& outputPath);
    ~InputClaim() { Release(); }
    InputClaim(const InputClaim&) = delete;
    InputClaim& operator=(const InputClaim&) = delete;

    // True: compute the input (this process holds the marker, or none can be
    // written here and the output's creation alone decides). False: another
    // live process holds it.
    bool Begin();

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
};
