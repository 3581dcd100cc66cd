// The claim on one mask's outputs, RefinedReg\<base>.jpg (the outlined colour
// image) and RefinedReg\<base>M.jpg (the refined mask). The outlined image is
// claimed by an OutputClaim (platform/output_claim.h): its first save, of the
// unaltered colour image, claims the mask. Beside it a hidden marker names the
// claiming process until the mask's last output is written. An output without a
// marker is done (or was written by hand) and is skipped; an output whose marker
// names a process that has died was left half done, and the next process to
// find it takes it over.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "platform/output_claim.h"

class MaskClaim {
  public:
    MaskClaim(const std::string& wkDir, const std::string& baseName);

    // Claims the mask's outputs with the colour image. False: leave the mask, it
    // is done, being done by a live process, or another process won the race
    // for it. True: refine it; when the save failed for another reason than a
    // lost claim the mask is refined all the same, without a claim.
    bool Begin(const cv::Mat& colour);

    // Writes both outputs, replacing the claiming image, and releases the claim.
    void Finish(const cv::Mat& outlined, const cv::Mat& mask);

    // After a failed refinement: gives the claim back to a later run (the
    // claiming image and the marker are removed).
    void HandBack();

    // True while this process holds the claim.
    bool Held() const { return m_output.Held(); }

  private:
    platform::OutputClaim m_output;
    std::string m_maskPath;
    std::string m_markerPath;
};

// Marker of the outputs of "<wkDir>\RefinedReg\<base>.jpg": "<wkDir>\RefinedReg\.<base>.claim".
std::string ClaimMarkerPath(const std::string& wkDir, const std::string& baseName);

// Records this process as the claimant.
void RecordClaim(const std::string& markerPath);

// Removes the marker once the mask's outputs are complete.
void ReleaseClaim(const std::string& markerPath);

// True when the marker names a process that no longer runs and this call has
// made this process the claimant; of processes that try at once, one succeeds.
bool TakeOverStaleClaim(const std::string& markerPath);
