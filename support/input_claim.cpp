#include "support/input_claim.h"

#include "platform/file_system.h"
#include "support/mask_claim.h"

std::string InputClaim::MarkerOf(const std::string& outputPath) {
    const size_t cut = outputPath.find_last_of("\\/");
    const size_t start = cut == std::string::npos ? 0 : cut + 1;
    return outputPath.substr(0, start) + "." + outputPath.substr(start) + ".claim";
}

platform::ClaimResult InputClaim::Take() {
    // The marker names host and process, as the refinement's do, so that
    // processes on several computers judge each other's claims rightly.
    const platform::ClaimResult result = CreateClaim(m_markerPath);
    if (result == platform::ClaimResult::Won) m_held = true;
    if (result != platform::ClaimResult::Lost) return result;
    m_tookOver = TakeOver();
    return m_tookOver ? platform::ClaimResult::Won : platform::ClaimResult::Lost;
}

bool InputClaim::Marked() const { return platform::PathExists(m_markerPath); }

bool InputClaim::TakeOver() {
    if (!TakeOverStaleClaim(m_markerPath)) return false;
    m_held = true;
    return true;
}

void InputClaim::Release() {
    if (!m_held) return;
    ReleaseClaim(m_markerPath);
    m_held = false;
}
