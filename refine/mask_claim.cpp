#include "refine/mask_claim.h"

#include <cstdlib>
#include <vector>

#include "platform/file_system.h"
#include "platform/process.h"
#include "support/kp_log.h"

std::string ClaimMarkerPath(const std::string& wkDir, const std::string& baseName) {
    return FormatWhole("%s\\RefinedReg\\.%s.claim", wkDir.c_str(), baseName.c_str());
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
    const std::string moved = markerPath + ".stale-" + std::to_string(platform::CurrentProcessId());
    if (!platform::RenameFile(markerPath, moved)) return false;
    platform::RemoveFile(moved);
    RecordClaim(markerPath);
    return true;
}
