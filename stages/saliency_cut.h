// The saliency cut of one normalised image of a working directory: its saliency
// map goes to Saliency\<base>.png, its region mask to Regions\<base>M.jpg.
//
// An image whose mask and map both exist is done and skipped. The mask is
// claimed by its exclusive creation, so that of parallel processes only one
// writes it, and a mask that a later stage has rewritten is never replaced. A
// mask without its map is what a process cut off between the two saves leaves:
// the map is made again and the mask, perhaps rewritten since, stays.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "support/input_tally.h"

namespace stages {

// Cuts the image found in wkDir's image folder. Problems (an image that does
// not load, a save that fails) go to the error stream; progress to standard output.
InputOutcome CutImage(const std::string& wkDir, const platform::FoundFile& image);

}  // namespace stages
