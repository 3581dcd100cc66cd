#include "refine/mask_claim.h"

#include <cstdlib>
#include <vector>

#include "platform/file_system.h"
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
    // Of processes racing for the same mask, only the one whose save creates the
    // file goes on. A save that fails for any other reason is not a lost claim.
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

void MaskClaim::Finish(const cv::Mat& outlined, const cv::Mat& mask) {
    m_output.Replace(outlined);
    platform::OutputClaim(m_maskPath).Replace(mask);
    if (Held()) ReleaseClaim(m_markerPath);
}

void MaskClaim::HandBack() {
    if (!Held()) return;
    m_output.HandBack();
    ReleaseClaim(m_markerPath);
}

std::string ClaimMarkerPath(const std::string& wkDir, const std::string& baseName) {
    return work_folders::In(wkDir, work_folders::kRefined, "." + baseName + ".claim");
}

void RecordClaim(const std::string& markerPath) {
    const std::string pid = std::to_string(platform::CurrentProcessId());
    platform::WriteFileAtomically(markerPath, std::vector<unsigned char>(pid.begin(), pid.end()),
                                  false);
}

void ReleaseClaim(const std::string& markerPath) { platform::RemoveFile(markerPath); }

bool TakeOverStaleClaim(const std::string& markerPath) {
    std::vector<unsigned char> content;
    if (!platform::ReadWholeFile(markerPath, &content)) return false;
    const long claimant =
        std::strtol(std::string(content.begin(), content.end()).c_str(), nullptr, 10);
    if (claimant <= 0 || platform::ProcessIsAlive(claimant)) return false;
    // Only one of the processes that found the dead claimant moves its marker away.
    const std::string moved = platform::TemporaryNameBeside(markerPath);
    if (!platform::RenameFile(markerPath, moved)) return false;
    platform::RemoveFile(moved);
    RecordClaim(markerPath);
    return true;
}
