// The refinement of one region mask of a working directory: the mask in
// Regions\<base>M.jpg is refined against its colour image in
// NormorlizedImages\<base>.jpg, and the outlined colour image and the refined
// mask go to RefinedReg (see mask_claim.h for how processes share the masks).
// Several processes may work one directory at once.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "support/input_tally.h"

class KpLog;

// Refines the mask found in wkDir's mask folder. Progress and problems go to
// the log; a mask or colour image that does not load (or whose sizes differ)
// is reported and left; a failed save is reported on the error stream.
InputOutcome MendMaskFile(KpLog& log, const std::string& wkDir, const platform::FoundFile& mask);
