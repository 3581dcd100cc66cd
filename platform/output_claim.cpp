#include "platform/output_claim.h"

#include "platform/file_system.h"
#include "platform/image_file.h"

namespace platform {

bool OutputClaim::Exists() const { return PathExists(m_path); }

ClaimResult OutputClaim::Claimed(bool created) {
    if (created) {
        m_held = true;
        return ClaimResult::Won;
    }
    // The exclusive move fails both when the name is taken and when the file
    // system refuses; only the first is a lost claim.
    return Exists() ? ClaimResult::Lost : ClaimResult::Failed;
}

ClaimResult OutputClaim::Create(const std::vector<unsigned char>& bytes) {
    return Claimed(WriteFileAtomically(m_path, bytes, true));
}

ClaimResult OutputClaim::Create(const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    if (!EncodeImage(m_path, image, &bytes)) return Claimed(false);
    return Create(bytes);
}

bool OutputClaim::Replace(const std::vector<unsigned char>& bytes) {
    return WriteFileAtomically(m_path, bytes, false);
}

bool OutputClaim::Replace(const cv::Mat& image) { return SaveImage(m_path, image); }

void OutputClaim::HandBack() {
    if (!m_held) return;
    RemoveFile(m_path);
    m_held = false;
}

}  // namespace platform
