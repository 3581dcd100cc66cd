// The claim on one mask's outputs, RefinedReg\<base>.jpg (the outlined colour
// image) and RefinedReg\<base>M.jpg (the refined mask). A hidden marker beside
// them, created exclusively, claims the mask and names the claiming process
// (host and process id) until the mask's last output is written; the first
// output, the unaltered colour image, is then created exclusively as well
// (an OutputClaim, platform/output_claim.h). An output without a marker is done
// (or was written by hand) and is skipped; a marker whose claimant has gone
// (see TakeOverStaleClaim), with or without the output, was left half done, and
// the next process to find it takes it over.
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
    // False when a save failed (it is reported as it happens): the claim is then
    // handed back, so that a later run, with room on the disk, does the mask again.
    bool Finish(const cv::Mat& outlined, const cv::Mat& mask);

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

// How long a claim made on another computer holds: a marker of another host is
// taken for one whose claimant died only when it is older than this. Well above
// the longest refinement (seconds, for the pictures the import makes) and above
// any clock difference between the computers.
constexpr double kForeignClaimLeaseSeconds = 10 * 60;

// Who claimed a mask: the host name and the process id in its marker, "n2 4711".
// A marker of a number alone (written before markers named the host) is this
// host's.
struct Claimant {
    std::string host;
    long processId = 0;
};

// This process as a claimant.
Claimant ThisClaimant();

// Creates the marker naming this process, exclusively: Won, Lost when a marker
// is there already, Failed when none can be written.
platform::ClaimResult CreateClaim(const std::string& markerPath);

// Records this process as the claimant, replacing any marker.
void RecordClaim(const std::string& markerPath);

// Removes the marker once the mask's outputs are complete.
void ReleaseClaim(const std::string& markerPath);

// True when the marker's claimant is gone and this call has made this process
// the claimant. A claimant of this host is gone when its process no longer
// runs; one of another host is never judged by its process id (it is not this
// host's), only by the marker's age against the lease. Of processes that try
// at once, one succeeds; and a claim that another process makes while the
// gone claimant's marker is moved aside is kept, not replaced.
bool TakeOverStaleClaim(const std::string& markerPath);
