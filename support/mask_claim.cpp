#include "support/mask_claim.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_name.h"
#include "platform/process.h"
#include "platform/process_lock.h"
#include "support/work_folders.h"

MaskClaim::MaskClaim(const std::string& wkDir, const std::string& baseName, std::string madeFrom)
    : m_outlinedPath(work_folders::In(wkDir, work_folders::kRefined, baseName + ".jpg")),
      m_maskPath(
          work_folders::In(wkDir, work_folders::kRefined, baseName + work_folders::kMaskSuffix)),
      m_recordPath(work_folders::In(wkDir, work_folders::kRefined, "." + baseName + ".from")),
      m_markerPath(ClaimMarkerPath(wkDir, baseName)),
      m_madeFrom(std::move(madeFrom)) {}

bool MaskClaim::Done() const {
    if (!platform::PathExists(m_outlinedPath)) return false;
    if (!platform::PathExists(m_recordPath)) return true;
    return platform::RecordedMadeFrom(m_recordPath, m_madeFrom) && platform::PathExists(m_maskPath);
}

platform::ClaimResult MaskClaim::Begin() {
    // Outputs beside a marker are not finished: their claimant is at work, or
    // died while it replaced them.
    if (!platform::PathExists(m_markerPath) && Done()) return platform::ClaimResult::Lost;
    switch (CreateClaim(m_markerPath)) {
        case platform::ClaimResult::Won:
            // Finished since the test above (its claimant gone with its marker).
            if (Done()) {
                ReleaseClaim(m_markerPath);
                return platform::ClaimResult::Lost;
            }
            break;
        case platform::ClaimResult::Lost:
            // Done, or being done by a live process; unless its claimant died
            // mid-work, and then whatever it left is made again, but for outputs
            // whose record it had placed: they are complete.
            if (!TakeOverStaleClaim(m_markerPath)) return platform::ClaimResult::Lost;
            if (platform::PathExists(m_recordPath) && Done()) {
                ReleaseClaim(m_markerPath);
                return platform::ClaimResult::Lost;
            }
            break;
        case platform::ClaimResult::Failed:
            // Refining without a claim could leave an outlined image that a
            // rerun takes for a finished one.
            platform::ReportUnsaved(m_outlinedPath);
            return platform::ClaimResult::Failed;
    }
    m_held = true;
    return platform::ClaimResult::Won;
}

bool MaskClaim::Finish(const cv::Mat& outlined, const cv::Mat& mask) {
    // Everything is written before anything found is touched: a full disk
    // leaves the old outputs as they were.
    platform::OutputSet outputs;
    if (!outputs.Stage(m_maskPath, mask) || !outputs.Stage(m_outlinedPath, outlined) ||
        !outputs.Stage(m_recordPath,
                       std::vector<unsigned char>(m_madeFrom.begin(), m_madeFrom.end()))) {
        HandBack();
        return false;
    }
    // Outputs found here are stale: without them nothing passes for done while
    // the new ones go in, the outlined image last but for the record.
    platform::RemoveFile(m_recordPath);
    platform::RemoveFile(m_outlinedPath);
    if (!outputs.Place()) {
        HandBack();
        return false;
    }
    ReleaseClaim(m_markerPath);
    m_held = false;
    return true;
}

void MaskClaim::HandBack() {
    if (!m_held) return;
    ReleaseClaim(m_markerPath);
    m_held = false;
}

std::string ClaimMarkerPath(const std::string& wkDir, const std::string& baseName) {
    return work_folders::In(wkDir, work_folders::kRefined, "." + baseName + ".claim");
}

Claimant ThisClaimant() {
    Claimant self{platform::ThisHostName(), platform::CurrentProcessId()};
    platform::ProcessStartTicks(self.processId, &self.startTime);
    return self;
}

std::string ClaimText(const Claimant& claimant) {
    std::string text = claimant.host + " " + std::to_string(claimant.processId);
    if (claimant.startTime != 0) text += " " + std::to_string(claimant.startTime);
    return text;
}

namespace {

bool ParseNumber(const std::string& text, unsigned long long* number) {
    char* end = nullptr;
    *number = std::strtoull(text.c_str(), &end, 10);
    return !text.empty() && text[0] != '-' && *end == '\0' && *number > 0;
}

bool ParseClaim(const std::string& text, Claimant* claimant) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty() || words.size() > 3) return false;
    unsigned long long processId = 0;
    if (!ParseNumber(words.size() == 1 ? words[0] : words[1], &processId)) return false;
    claimant->host = words.size() == 1 ? platform::ThisHostName() : words[0];
    claimant->processId = static_cast<long>(processId);
    claimant->startTime = 0;
    return words.size() < 3 || ParseNumber(words[2], &claimant->startTime);
}

// A claimant of this host runs while a process of its id runs that started
// when the marker says.
bool ClaimantRuns(const Claimant& claimant) {
    if (!platform::ProcessIsAlive(claimant.processId)) return false;
    unsigned long long started = 0;
    return claimant.startTime == 0 || !platform::ProcessStartTicks(claimant.processId, &started) ||
           started == claimant.startTime;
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

void ReleaseClaim(const std::string& markerPath) { platform::RemoveFile(markerPath); }

bool TakeOverStaleClaim(const std::string& markerPath) {
    std::vector<unsigned char> content;
    Claimant claimant;
    if (!platform::ReadWholeFile(markerPath, &content) ||
        !ParseClaim(std::string(content.begin(), content.end()), &claimant))
        return false;
    if (claimant.host == platform::ThisHostName()) {
        if (ClaimantRuns(claimant)) return false;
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
