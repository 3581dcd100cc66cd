#include "support/input_claim.h"

#include "platform/file_system.h"
#include "support/mask_claim.h"

namespace {

std::string MarkerPathOf(const std::string& outputPath) {
    const size_t cut = outputPath.find_last_of("\\/");
    const size_t start = cut == std::string::npos ? 0 : cut + 1;
    return outputPath.substr(0, start) + "." + outputPath.substr(start) + ".claim";
}

}  // namespace

InputClaim::InputClaim(const std::string& outputPath) : m_markerPath(MarkerPathOf(outputPath)) {}

bool InputClaim::Begin() {
    switch (CreateClaim(m_markerPath)) {
        case platform::ClaimResult::Won:
            m_held = true;
            return true;
        case platform::ClaimResult::Lost:
            return TakeOver();
        case platform::ClaimResult::Failed:
            return true;
    }
    return false;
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
