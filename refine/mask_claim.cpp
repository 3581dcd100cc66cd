#include "refine/mask_claim.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_name.h"
#include "platform/process.h"
#include "support/work_folders.h"

MaskClaim::MaskClaim(const std::string& wkDir, const std::string& baseName)
    : m_output(work_folders::In(wkDir, work_folders::kRefined, baseName + ".jpg")),
      m_maskPath(
          work_folders::In(wkDir, work_folders::kRefined, baseName + work_folders::kMaskSuffix)),
      m_markerPath(ClaimMarkerPath(wkDir, baseName)) {}

bool MaskClaim::Begin(const cv::Mat& colour) {
    if (m_output.Exists()) {
        // Done, or being done by a live process; unless its claimant died mid-work.
        if (!TakeOverStaleClaim(m_markerPath)) return false;
        m_output.Hold();
        return true;
    }
    // The marker, created exclusively before the colour image is encoded, is the
    // claim: of processes racing for the mask one creates it, and the others
    // lose no more than the write of a small file. A marker without the output
    // is a claimant between its claim and its first save, or one that died there.
    switch (CreateClaim(m_markerPath)) {
        case platform::ClaimResult::Won:
            break;
        case platform::ClaimResult::Lost:
            if (!TakeOverStaleClaim(m_markerPath)) return false;
            break;
        case platform::ClaimResult::Failed:
            // No marker can be written here: the first save alone claims the mask.
            switch (m_output.Create(colour)) {
                case platform::ClaimResult::Won:
                    RecordClaim(m_markerPath);
                    return true;
                case platform::ClaimResult::Lost:
                    return false;
                case platform::ClaimResult::Failed:
                    return true;
            }
            return false;
    }
    // This process holds the marker. The output may have been finished since the
    // test above (its claimant gone with its marker), or written without a claim.
    if (m_output.Exists()) {
        ReleaseClaim(m_markerPath);
        return false;
    }
    switch (m_output.Create(colour)) {
        case platform::ClaimResult::Won:
            return true;
        case platform::ClaimResult::Lost:
            ReleaseClaim(m_markerPath);
            return false;
        case platform::ClaimResult::Failed:
            // A save that fails for another reason than a lost race: the mask is
            // refined all the same, without a claim.
            ReleaseClaim(m_markerPath);
            return true;
    }
    return false;
}

bool MaskClaim::Finish(const cv::Mat& outlined, const cv::Mat& mask) {
    const bool outlinedSaved = m_output.Replace(outlined);
    const bool maskSaved = platform::OutputClaim(m_maskPath).Replace(mask);
    if (!outlinedSaved || !maskSaved) {
        // An unaltered colour image without its mask would pass for a finished one.
        HandBack();
        return false;
    }
    if (Held()) ReleaseClaim(m_markerPath);
    return true;
}

void MaskClaim::HandBack() {
    if (!Held()) return;
    m_output.HandBack();
    ReleaseClaim(m_markerPath);
}

std::string ClaimMarkerPath(const std::string& wkDir, const std::string& baseName) {
    return work_folders::In(wkDir, work_folders::kRefined, "." + baseName + ".claim");
}

Claimant ThisClaimant() { return {platform::ThisHostName(), platform::CurrentProcessId()}; }

namespace {

std::string ClaimText(const Claimant& claimant) {
    return claimant.host + " " + std::to_string(claimant.processId);
}

bool ParseClaim(const std::string& text, Claimant* claimant) {
    std::istringstream in(text);
    std::string first, second;
    in >> first >> second;
    const std::string& number = second.empty() ? first : second;
    char* end = nullptr;
    const long processId = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || processId <= 0) return false;
    claimant->host = second.empty() ? platform::ThisHostName() : first;
    claimant->processId = processId;
    return true;
}

}  // namespace

platform::ClaimResult CreateClaim(const std::string& markerPath) {
    const std::string text = ClaimText(ThisClaimant());
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    // A create that fails while no marker is there is a failed write, unless the
    // marker that stood in the way was removed in between (its claimant done):
    // then the create is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (platform::WriteFileAtomically(markerPath, bytes, true))
            return platform::ClaimResult::Won;
        if (platform::PathExists(markerPath)) return platform::ClaimResult::Lost;
    }
    return platform::ClaimResult::Failed;
}

void RecordClaim(const std::string& markerPath) {
    const std::string text = ClaimText(ThisClaimant());
    platform::WriteFileAtomically(markerPath, std::vector<unsigned char>(text.begin(), text.end()),
                                  false);
}

void ReleaseClaim(const std::string& markerPath) { platform::RemoveFile(markerPath); }

bool TakeOverStaleClaim(const std::string& markerPath) {
    std::vector<unsigned char> content;
    Claimant claimant;
    if (!platform::ReadWholeFile(markerPath, &content) ||
        !ParseClaim(std::string(content.begin(), content.end()), &claimant))
        return false;
    if (claimant.host == platform::ThisHostName()) {
        if (platform::ProcessIsAlive(claimant.processId)) return false;
    } else {
        double age = 0;
        if (!platform::SecondsSinceModified(markerPath, &age) || age <= kForeignClaimLeaseSeconds)
            return false;
    }
    // Only one of the processes that found the claimant gone moves its marker
    // away. On a network file system a rename whose reply was lost may report a
    // failure although it was made; the moved file tells.
    const std::string moved = platform::TemporaryNameBeside(markerPath);
    if (!platform::RenameFile(markerPath, moved) && !platform::PathExists(moved)) return false;
    std::vector<unsigned char> movedContent;
    if (!platform::ReadWholeFile(moved, &movedContent) || movedContent != content) {
        // Another process took the claim over between our reading and our move:
        // what we moved is its live marker, which goes back.
        platform::RenameFile(moved, markerPath);
        return false;
    }
    platform::RemoveFile(moved);
    // Created exclusively, not replaced: a process that found no marker in the
    // moment between the move and now has made its own claim, and keeps it. A
    // marker that cannot be written at all does not stop the takeover (the
    // outputs' saves will tell, and a failed one hands the mask back).
    return CreateClaim(markerPath) != platform::ClaimResult::Lost;
}
