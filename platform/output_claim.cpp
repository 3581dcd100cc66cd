/*
 * Writes output files so that racing processes agree on who does the work, and so that a group of
 * files can be placed or withdrawn together. A claim is an exclusive creation whose outcome is
 * sorted into won, lost or failed, with a flag remembering whether this process may remove the
 * file again. A set first stages its files under temporary names, then renames them in order, and
 * undoes what it did if a rename fails. Failed saves pass through one reporting helper. The
 * remaining functions compare and fingerprint file contents.
 */
#include "platform/output_claim.h"

#include <cstdint>
#include <cstdio>

#include "platform/file_system.h"
#include "platform/image_file.h"

namespace platform {

void ReportUnsaved(const std::string& path) {
    // What is printed on standard output comes first on a shared console.
    std::fflush(stdout);
    std::fprintf(stderr, "Can't save output file: %s\n", path.c_str());
    std::fflush(stderr);
}

namespace {

// Hands the outcome back unchanged, so that callers can report and return in one expression.
bool Reported(bool saved, const std::string& path) {
    if (!saved) ReportUnsaved(path);
    return saved;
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
    // An encoding failure is sorted like a failed write: Lost if the output exists by now,
    // otherwise reported and Failed.
    if (!EncodeImage(m_path, image, &bytes)) return Claimed(false);
    return Create(bytes);
}

bool OutputClaim::Replace(const std::vector<unsigned char>& bytes) {
    return Reported(WriteFileAtomically(m_path, bytes, false), m_path);
}

bool OutputClaim::Replace(const cv::Mat& image) {
    return Reported(SaveImage(m_path, image), m_path);
}

// Nothing calls this on destruction, so a claimant whose work fails must do so itself. Clearing
// the flag makes a second call harmless to a file another process has since created.
void OutputClaim::HandBack() {
    if (!m_held) return;
    RemoveFile(m_path);
    m_held = false;
}

bool OutputSet::Stage(const std::string& path, const std::vector<unsigned char>& bytes) {
    return Stage(path, bytes.data(), bytes.size());
}

bool OutputSet::Stage(const std::string& path, const unsigned char* bytes, size_t size) {
    // The temporary is itself written atomically, so that a set that is cut off
    // never places a part of a file.
    Staged staged{path, TemporaryNameBeside(path)};
    // On failure the earlier outputs stay staged until Discard or the destructor removes them;
    // Place would still move them, so it must not be called after a false.
    if (!WriteFileAtomically(staged.temporary, bytes, size, true)) return Reported(false, path);
    m_outputs.push_back(std::move(staged));
    return true;
}

bool OutputSet::Stage(const std::string& path, const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    if (!EncodeImage(path, image, &bytes)) return Reported(false, path);
    return Stage(path, bytes);
}

bool OutputSet::Place() {
    for (Staged& staged : m_outputs) {
        // If the second of three moves fails, Discard removes the first output by its final path
        // and the other two by their temporary names.
        if (!RenameFile(staged.temporary, staged.path)) {
            Reported(false, staged.path);
            Discard();
            return false;
        }
        staged.placed = true;
    }
    // Forgetting the outputs is what keeps the destructor's Discard from deleting the files just
    // placed.
    m_outputs.clear();
    return true;
}

void OutputSet::Discard() {
    for (const Staged& staged : m_outputs)
        RemoveFile(staged.placed ? staged.path : staged.temporary);
    m_outputs.clear();
}

bool RecordedMadeFrom(const std::string& recordPath, const std::string& madeFrom) {
    if (!PathExists(recordPath)) return true;
    std::vector<unsigned char> record;
    // A record that exists but cannot be read counts as a mismatch, unlike a missing one.
    return ReadWholeFile(recordPath, &record) &&
           std::string(record.begin(), record.end()) == madeFrom;
}

std::string Fingerprint(const std::vector<unsigned char>& bytes) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    char text[17];
    // Sixteen digits, padded with leading zeros, and the terminator fill the 17 characters.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string FileFingerprint(const std::string& path) {
    std::vector<unsigned char> bytes;
    // An empty file still gives 16 digits, so an empty string can only mean a failed read.
    return ReadWholeFile(path, &bytes) ? Fingerprint(bytes) : std::string();
}

}  // namespace platform
