// The claim on one mask's outputs, RefinedReg\<base>.jpg (the outlined colour
// image) and RefinedReg\<base>M.jpg (the refined mask). A hidden marker beside
// them, created exclusively, claims the mask and names the claiming process
// (host, process id and the process's start time) until the mask's outputs are
// in place. The outputs are written under temporary names and moved into place
// together (platform::OutputSet): the refined mask first, then the outlined
// image, then a small record of what they were made from,
// RefinedReg\.<base>.from. A marker whose claimant has gone (see
// TakeOverStaleClaim) was left half done, and the next process to find it takes
// it over.
//
// Outputs without a marker are done, unless their record names other inputs
// than the mask's present ones: then they are stale and are made again. Outputs
// without a record (written by hand, or before records were kept) count as done.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "platform/output_claim.h"

class MaskClaim {
  public:
    // madeFrom: what identifies the inputs (their fingerprints), recorded with
    // the outputs and compared with the record of outputs found.
    MaskClaim(const std::string& wkDir, const std::string& baseName, std::string madeFrom);

    // Won: refine the mask, this process holds it. Lost: leave it, it is done
    // from these inputs, being done by a live process, or another process won
    // the race for it. Failed: no claim can be written (reported); the mask is
    // left for a later run.
    platform::ClaimResult Begin();

    // Writes both outputs and their record and releases the claim. False when a
    // save failed (reported as it happens): nothing of this refinement is left
    // and the claim is handed back, so that a later run does the mask again.
    bool Finish(const cv::Mat& outlined, const cv::Mat& mask);

    // After a failed refinement: gives the claim back to a later run.
    void HandBack();

    // True while this process holds the claim.
    bool Held() const { return m_held; }

  private:
    bool Done() const;

    std::string m_outlinedPath;
    std::string m_maskPath;
    std::string m_recordPath;
    std::string m_markerPath;
    std::string m_madeFrom;
    bool m_held = false;
};

// Marker of the outputs of "<wkDir>\RefinedReg\<base>.jpg": "<wkDir>\RefinedReg\.<base>.claim".
std::string ClaimMarkerPath(const std::string& wkDir, const std::string& baseName);

// How long a claim made on another computer holds: a marker of another host is
// taken for one whose claimant died only when it is older than this. Well above
// the longest refinement (seconds, for the pictures the import makes) and above
// any clock difference between the computers.
constexpr double kForeignClaimLeaseSeconds = 10 * 60;

// Who claimed an output: the host name, the process id and the process's start
// time in its marker, "n2 4711 123456". A marker without the start time
// ("n2 4711") names whichever process has that id; one of a number alone
// (written before markers named the host) is this host's.
struct Claimant {
    std::string host;
    long processId = 0;
    unsigned long long startTime = 0;  // 0: not recorded
};

// This process as a claimant.
Claimant ThisClaimant();

// The marker text naming the claimant.
std::string ClaimText(const Claimant& claimant);

// Creates the marker naming this process, exclusively: Won, Lost when a marker
// is there already, Failed when none can be written.
platform::ClaimResult CreateClaim(const std::string& markerPath);

// Removes the marker once the outputs are complete.
void ReleaseClaim(const std::string& markerPath);

// True when the marker's claimant is gone and this call has made this process
// the claimant. A claimant of this host is gone when its process no longer
// runs (a zombie has ended), or when a process of its id runs that started at
// another time than the marker says (the id was handed out again); one of
// another host is never judged by its process id (it is not this host's),
// only by the marker's age against the lease. Of processes that try at once,
// one succeeds; and a claim that another process makes while the gone
// claimant's marker is moved aside is kept, not replaced.
bool TakeOverStaleClaim(const std::string& markerPath);
