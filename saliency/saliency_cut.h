// The saliency cut of one normalised image of a working directory: its saliency
// map goes to Saliency\<base>.png, its region mask to Regions\<base>M.jpg.
//
// An image whose mask and map both exist is done and skipped. Parallel
// processes claim an image before computing it, by the rule the refinement's
// and the cut-out's claims follow (support/mask_claim.h): the hidden marker
// Regions\.<base>.claim, created exclusively, names the claiming host and
// process until both outputs are written; a marker whose claimant has gone is
// taken over. So each image is computed once, however many processes walk the
// folder; the marker matches no output's name and so is never taken for one.
// The mask is written first, created exclusively: where no marker can be
// written that creation alone claims the image, and a mask that a later stage
// has rewritten is never replaced. A mask without its map (a process cut off
// between the two saves) gets its map made again, and stays.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "saliency/salient_object_finder.h"
#include "support/input_tally.h"

namespace stages {

// Cuts the image found in wkDir's image folder with the finder's map. Problems
// (an image that does not load, a save that fails) go to the error stream;
// progress ("Saliency: <path>", one line per image computed) to standard output.
InputOutcome CutImage(const std::string& wkDir, const platform::FoundFile& image,
                      SalientObjectFinder& finder);

}  // namespace stages
