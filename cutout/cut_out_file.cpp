/*
 * Turns one refined mask into a finished cut-out file, and decides whether that work is needed at
 * all. A text naming the inputs (fingerprints, intake record, alpha source) is built first and
 * held against the one stored beside the picture; if they agree, nothing is made. Otherwise the
 * mask is claimed through a marker file, the test is repeated under the claim, and the mask, the
 * optional map and the photograph are loaded and checked against the intake record. The encoded
 * picture and its text are then staged together and put in place as a pair. Failures are reported
 * and returned as an outcome.
 */
#include "cutout/cut_out_file.h"

#include <opencv2/imgcodecs.hpp>
#include <utility>

#include "cutout/alpha_source.h"
#include "cutout/banded_cutout.h"
#include "platform/image_file.h"
#include "platform/output_claim.h"
#include "support/binary_mask.h"
#include "support/input_claim.h"
#include "support/stage_walk.h"
#include "support/work_folders.h"

// A hit is answered from the records in memory; a miss reads the file again, so a name that is
// never recorded costs one read per call. That read replaces the vector, which is what ends the
// life of pointers handed out earlier.
const IntakeRecord* IntakeRecordBook::Find(const std::string& outputName) {
    const IntakeRecord* found = m_read ? FindIntakeRecord(m_records, outputName) : nullptr;
    if (found != nullptr) return found;
    m_records = ReadIntakeRecords(m_path);
    m_read = true;
    return FindIntakeRecord(m_records, outputName);
}

std::string CutoutPath(const std::string& wkDir, const std::string& baseName, CutoutFormat format) {
    return work_folders::In(wkDir, work_folders::kCutouts,
                            baseName + (format == CutoutFormat::WebP ? ".webp" : ".png"));
}

std::vector<platform::FoundFile> RefinedMasks(const std::string& wkDir) {
    std::vector<platform::FoundFile> masks;
    for (const platform::FoundFile& match : platform::FindFiles(work_folders::In(
             wkDir, work_folders::kRefined, std::string("*") + work_folders::kMaskSuffix))) {
        // With case ignored, the outlined image of a photograph named room, room.jpg, matches the
        // pattern as well. Its base would then be roo, and without a roo.jpg beside it the match
        // is dropped.
        const std::string outlined = work_folders::MaskBase(match.fileName) + ".jpg";
        if (platform::PathExists(work_folders::In(wkDir, work_folders::kRefined, outlined)))
            masks.push_back(match);
    }
    return masks;
}

// The text has one part per line, for instance "mask ...", "record ...", "map ...", "alpha blend
// clear". Changing its wording or order makes the cut-outs recorded so far stale. The PNG filter
// is not part of it, so another filter alone does not cause a cut-out to be made again.
std::string CutoutMadeFrom(const std::string& wkDir, const platform::FoundFile& mask,
                           const IntakeRecord& record, AlphaSource source,
                           const CutoutOptions& options) {
    const char* sourceName = source == AlphaSource::Mask  ? "mask"
                             : source == AlphaSource::Map ? "map"
                                                          : "blend";
    std::string madeFrom = "mask " + platform::FileFingerprint(mask.filePath) + "\nrecord " +
                           FormatIntakeRecord(record);
    if (source != AlphaSource::Mask) {
        const std::string mapPath = work_folders::In(
            wkDir, work_folders::kSaliency, work_folders::MaskBase(mask.fileName) + ".png");
        madeFrom += "\nmap " + platform::FileFingerprint(mapPath);
    }
    return madeFrom + "\nalpha " + sourceName + (options.clearUnderTransparent ? " clear" : "");
}

InputOutcome CutOutMask(const std::string& wkDir, const platform::FoundFile& match,
                        IntakeRecordBook& records, AlphaSource source,
                        const CutoutOptions& options) {
    const std::string baseName = work_folders::MaskBase(match.fileName);
    const std::string outputPath = CutoutPath(wkDir, baseName, options.format);
    const std::string markerPath =
        work_folders::In(wkDir, work_folders::kCutouts, "." + baseName + ".claim");
    const std::string madeFromPath =
        work_folders::In(wkDir, work_folders::kCutouts, "." + baseName + ".from");
    // The pointer leads into the book's own vector and is used down to the encoding, so the book
    // must not be searched again in this function.
    const IntakeRecord* record = records.Find(baseName + ".jpg");
    const std::string mapPath = work_folders::In(wkDir, work_folders::kSaliency, baseName + ".png");
    // Settled before the text below is built, so that for such a picture the record names the mask
    // as its source and holds no map fingerprint.
    if (platform::PathExists(work_folders::ClassicalMapMark(wkDir, baseName)))
        source = AlphaSource::Mask;  // the classical map is no matte
    // A rerun after any input changed makes the cut-out again.
    const std::string madeFrom =
        record == nullptr ? std::string() : CutoutMadeFrom(wkDir, match, *record, source, options);
    // A cut-out beside a marker is not finished unless its record is in place
    // too: its claimant is at work, or died while it replaced it.
    const auto done = [&](bool recordNeeded) {
        return platform::PathExists(outputPath) &&
               (!recordNeeded || platform::PathExists(madeFromPath)) &&
               platform::RecordedMadeFrom(madeFromPath, madeFrom);
    };
    // The cheap way out, taken without creating a marker. Where a marker exists the claim has to
    // decide, since its owner may be working or gone.
    if (!platform::PathExists(markerPath) && done(false)) return InputOutcome::AlreadyDone;

    if (record == nullptr) {
        stages::ReportProblem("No intake record for %s\n", match.filePath.c_str());
        return InputOutcome::Failed;
    }
    // Lives until the function returns, so each exit below happens with the claim object still in
    // scope.
    InputClaim claim(markerPath);
    switch (claim.Take()) {
        case platform::ClaimResult::Won:
            break;
        case platform::ClaimResult::Lost:
            return InputOutcome::AlreadyDone;  // another process is at it
        case platform::ClaimResult::Failed:
            platform::ReportUnsaved(outputPath);
            return InputOutcome::Failed;
    }
    // Finished since the test above, or by a claimant that died only after the
    // cut-out and its record were in place.
    if (done(claim.TookOver())) return InputOutcome::AlreadyDone;

    const cv::Mat mask = platform::LoadImage(match.filePath, cv::IMREAD_GRAYSCALE);
    if (mask.empty()) {
        stages::ReportProblem("Can't load input file: %s\n", match.filePath.c_str());
        return InputOutcome::Failed;
    }
    // The kept box was scaled to exactly this size by the import; a mask of another size would not
    // line up with the box.
    if (mask.size() != record->outputSize) {
        stages::ReportProblem("Mask %s is %dx%d, its intake record says %dx%d\n",
                              match.filePath.c_str(), mask.cols, mask.rows,
                              record->outputSize.width, record->outputSize.height);
        return InputOutcome::Failed;
    }
    cv::Mat map;
    if (source != AlphaSource::Mask) {
        if (platform::PathExists(mapPath)) map = platform::LoadImage(mapPath, cv::IMREAD_GRAYSCALE);
        // A missing or unreadable map is still empty here, 0x0, and the mask is not, so this one
        // comparison catches those cases as well as a wrong size.
        if (map.size() != mask.size()) {
            stages::ReportProblem(
                "No saliency map of the mask's size: %s; the alpha follows the mask\n",
                mapPath.c_str());
            map.release();
        }
    }
    // Also chooses the scaling further down: a map's alpha goes in as Soft and keeps its grey
    // levels, while a mask is binarised.
    const bool fromMap = !map.empty();
    const cv::Mat alphaFrom = fromMap ? SourceAlpha(source, mask, map) : mask;
    if (cv::countNonZero(fromMap ? alphaFrom : BinariseMask(mask)) == 0) {
        // A fully transparent picture is no cut-out; one made from an earlier
        // mask is stale now.
        platform::RemoveFile(madeFromPath);
        platform::RemoveFile(outputPath);
        stages::ReportProblem("no object found in %s\n", record->photoPath.c_str());
        return InputOutcome::Failed;
    }
    stages::ReportProgress("Cutting out: %s\n", record->photoPath.c_str());
    // Built before the photograph is loaded because the load is handed the encoder, whose buffer
    // has room for the pixels. Its size therefore comes from the record, and the photograph is
    // compared with that size afterwards.
    CutoutEncoder encoder(record->photoSize, options);
    cv::Mat photo, ownAlpha;
    if (platform::PathExists(record->photoPath))
        photo = LoadPhotoInto(record->photoPath, encoder, &ownAlpha);
    if (photo.empty()) {
        stages::ReportProblem("Can't load input file: %s\n", record->photoPath.c_str());
        return InputOutcome::Failed;
    }
    if (photo.size() != record->photoSize) {
        stages::ReportProblem("Photograph %s is %dx%d, its intake record says %dx%d\n",
                              record->photoPath.c_str(), photo.cols, photo.rows,
                              record->photoSize.width, record->photoSize.height);
        return InputOutcome::Failed;
    }
    // A photograph's own alpha (a PNG cut out before) stays in its cut-out.
    if (ownAlpha.size() != photo.size()) ownAlpha.release();
    if (!EncodeCutout(photo, alphaFrom, fromMap ? AlphaInput::Soft : AlphaInput::Mask,
                      record->keptBox, EdgeMode::Guided, std::move(ownAlpha), encoder)) {
        stages::ReportProblem("Can't save output file: %s\n", outputPath.c_str());
        return InputOutcome::Failed;
    }
    // The pixels may lie in the encoder's buffer, which finishing the file gives up for reuse, so
    // they must not be read from here on.
    photo.release();
    platform::OutputSet outputs;
    // Both files are staged before the old record is touched, so a failure here leaves an earlier
    // cut-out and its record as they were.
    if (!outputs.Stage(outputPath, encoder.FileBytes(), encoder.FileSize()) ||
        !outputs.Stage(madeFromPath, std::vector<unsigned char>(madeFrom.begin(), madeFrom.end())))
        return InputOutcome::Failed;  // reported by the set
    // The record of what the cut-out found here was made from goes first, so
    // that the cut-out alone never passes for one made from these inputs.
    platform::RemoveFile(madeFromPath);
    // If the process dies between the removal and the end of this call, its marker stays behind.
    // The run that takes it over asks for the record too, finds none and makes the cut-out again.
    return outputs.Place() ? InputOutcome::Done : InputOutcome::Failed;
}
