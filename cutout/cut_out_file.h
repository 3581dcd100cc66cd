// The cut-out stage's work on one refined mask of a working directory W:
// W\RefinedReg\<base>M.jpg, with the import's record of W\NormorlizedImages\<base>.jpg
// (in W\NormorlizedImages\Intake.csv), becomes W\Cutouts\<base>.png, the
// photograph the record names at its own size with the mask as a soft alpha
// (or <base>.webp, lossless, in that format; see cutout/cutout_encoder.h for
// the options). A refined mask without a region pixel is no object and gives
// no cut-out.
//
// Beside each cut-out lies the record of what it was made from,
// W\Cutouts\.<base>.from: fingerprints of the refined mask and the import's
// record. A cut-out whose record names other inputs than the present ones is
// stale and made again; one whose record names them (or that has no record:
// written by hand, or before records were kept) is finished work and is
// skipped. Processes sharing a working directory claim a mask before the work
// by creating the hidden marker W\Cutouts\.<base>.claim, which names the
// computer and the process until the cut-out and its record are in place; a
// marker whose claimant has gone is taken over, by the refinement's rule
// (support/mask_claim.h: this host's when its process has ended, another host's
// after the lease). The cut-out and then its record are written under
// temporary names and moved into place, so one that exists is complete.
// Problems (no record, a file that cannot be loaded, sizes that disagree with
// the record, an empty mask, a cut-out that cannot be written) are reported on
// the error stream and the mask is left for a later run.
#pragma once

#include <string>
#include <vector>

#include "cutout/alpha_source.h"
#include "cutout/cutout_encoder.h"
#include "platform/file_system.h"
#include "support/input_tally.h"
#include "support/intake_record.h"

// The import's records of a working directory, read when first needed and read
// again when a name is not among them (an import may still be adding records).
class IntakeRecordBook {
  public:
    explicit IntakeRecordBook(std::string recordPath) : m_path(std::move(recordPath)) {}

    // The record of that output name, or null; valid until the next call.
    const IntakeRecord* Find(const std::string& outputName);

  private:
    std::string m_path;
    bool m_read = false;
    std::vector<IntakeRecord> m_records;
};

// W\Cutouts\<base>.png, or .webp for that format.
std::string CutoutPath(const std::string& wkDir, const std::string& baseName,
                       CutoutFormat format = CutoutFormat::Png);

// The refined masks of W: the matches of W\RefinedReg\*M.jpg beside which the
// outlined image W\RefinedReg\<base>.jpg lies. The others are outlined images
// of photographs whose names end in m.
std::vector<platform::FoundFile> RefinedMasks(const std::string& wkDir);

// What a cut-out is made from, as its record W\Cutouts\.<base>.from holds it:
// fingerprints of the refined mask (and of the map, for an alpha that reads
// it), the import's record, and how the alpha is made.
std::string CutoutMadeFrom(const std::string& wkDir, const platform::FoundFile& mask,
                           const IntakeRecord& record, AlphaSource source,
                           const CutoutOptions& options);

// The cut-out of one refined mask, and what became of it. An alpha source other
// than the mask reads W\Saliency\<base>.png too; without a map of the mask's
// size the problem is reported and the alpha follows the mask.
InputOutcome CutOutMask(const std::string& wkDir, const platform::FoundFile& mask,
                        IntakeRecordBook& records, AlphaSource source = AlphaSource::Mask,
                        const CutoutOptions& options = {});
