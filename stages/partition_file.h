// The partition of one image into regions of similar colour, written as a
// 16-bit PNG of labels, outDir\<base>.png (labels 1..count, 0 unused). An image
// whose label file exists is skipped; the label file is claimed by its
// exclusive creation, so that of parallel processes only one writes it.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "support/input_tally.h"

namespace stages {

// Problems (an image that does not load, a save that fails) go to the error
// stream; progress to standard output.
InputOutcome PartitionFile(const std::string& outDir, const platform::FoundFile& image);

}  // namespace stages
