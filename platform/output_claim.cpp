#include "platform/output_claim.h"

#include <cstdio>

#include "platform/file_system.h"
#include "platform/image_file.h"

namespace platform {

namespace {

// What is printed on standard output comes first on a shared console.
bool Reported(bool saved, const std::string& path) {
    if (saved) return true;
    std::fflush(stdout);
    std::fprintf(stderr, "Can't save output file: %s\n", path.c_str());
    std::fflush(stderr);
    return false;
}

}  // namespace

bool OutputClaim::Exists() const { return PathExists(m_path); }

ClaimResult OutputClaim::Claimed(bool created) {
    if (created) {
        m_held = true;
        return ClaimResult::Won;
    }
    // The exclusive move fails both when the name is taken and when the file
    // system refuses; only the first is a lost claim.
    if (Exists()) return ClaimResult::Lost;
    Reported(false, m_path);
    return ClaimResult::Failed;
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
    return Reported(WriteFileAtomically(m_path, bytes, false), m_path);
}

bool OutputClaim::Replace(const cv::Mat& image) {
    return Reported(SaveImage(m_path, image), m_path);
}

void OutputClaim::HandBack() {
    if (!m_held) return;
    RemoveFile(m_path);
    m_held = false;
}

}  // namespace platform
