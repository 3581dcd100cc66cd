// The claim on one mask's outputs. The first save of a mask's colour image
// claims the mask; beside it a hidden marker names the claiming process until
// the mask's last output is written. An output without a marker is done (or was
// written by hand) and is skipped; an output whose marker names a process that
// has died was left half done, and the next process to find it takes it over.
#pragma once

#include <string>

// Marker of the outputs of "<folder>\<base>.jpg": "<folder>\.<base>.claim".
std::string ClaimMarkerPath(const std::string& wkDir, const std::string& baseName);

// Records this process as the claimant.
void RecordClaim(const std::string& markerPath);

// Removes the marker once the mask's outputs are complete.
void ReleaseClaim(const std::string& markerPath);

// True when the marker names a process that no longer runs and this call has
// made this process the claimant; of processes that try at once, one succeeds.
bool TakeOverStaleClaim(const std::string& markerPath);
