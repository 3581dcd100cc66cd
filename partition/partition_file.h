// The partition of one image into regions of similar colour, written as a
// 16-bit PNG of labels, outDir\<base>.png (labels 1..count, 0 unused). An image
// whose label file exists is skipped; an image is claimed before it is
// partitioned (support/input_claim.h), so that of parallel processes only one
// works on it, and the label file is created exclusively.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "support/input_tally.h"

namespace stages {

// Problems (an image that does not load, a save that fails) go to the error
// stream; progress to standard output.
InputOutcome PartitionFile(const std::string& outDir, const platform::FoundFile& image);

}  // namespace stages
