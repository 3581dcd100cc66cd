// Outputs that several processes may race to write. The stages that work a
// folder in parallel all follow one rule, stated here once:
//
// - an output that exists is finished work, or another process's claim: skip
//   the input (Exists);
// - the first file of an input's outputs is created exclusively, and that
//   creation is the claim: of processes racing for it, exactly one creates it
//   (Create gives Won), the others find it made (Lost) and leave the input;
//   a save that fails for another reason (a full disk, a folder in the way, an
//   image that cannot be encoded) is no lost claim (Failed), and nothing is left
//   behind;
// - files written after the claim replace what is there atomically, so that a
//   reader sees the old file or the complete new one, never part of one
//   (Replace);
// - a claimant whose work failed hands the claim back by removing the output it
//   created, so that a later run does the input again (HandBack).
//
// Every write goes under a temporary name beside the output and is then moved
// into place (see WriteFileAtomically).
//
// A save that fails (a Create that gives Failed, a Replace that gives false) is
// reported here, once, by a line on the error stream that names the file:
// "Can't save output file: <path>". Callers only count it and go on.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The report of a save that failed: "Can't save output file: <path>".
void ReportUnsaved(const std::string& path);

enum class ClaimResult {
    Won,     // this call created the output; this process holds the claim
    Lost,    // the output exists: another process claimed it first
    Failed,  // the output could not be written, and nothing is there
};

class OutputClaim {
  public:
    explicit OutputClaim(std::string path) : m_path(std::move(path)) {}

    const std::string& path() const { return m_path; }

    // True when the output exists (a file or folder of its name).
    bool Exists() const;

    // Creates the output exclusively with the bytes, or with the image encoded
    // in the format the path's extension names.
    ClaimResult Create(const std::vector<unsigned char>& bytes);
    ClaimResult Create(const cv::Mat& image);

    // This process holds the output without having created it (it took over the
    // claim of a process that died), so that HandBack removes it.
    void Hold() { m_held = true; }
    bool Held() const { return m_held; }

    // Replaces the output in one step with the bytes or the encoded image; true
    // on success. Does not change who holds the claim.
    bool Replace(const std::vector<unsigned char>& bytes);
    bool Replace(const cv::Mat& image);

    // Gives a held claim back: the output is removed and no longer held. No-op
    // when this process does not hold it.
    void HandBack();

  private:
    ClaimResult Claimed(bool created);

    std::string m_path;
    bool m_held = false;
};

// The outputs of one piece of work, made visible together or not at all: each
// is written under a temporary name beside it (Stage), and Place then moves
// them into place in the order they were staged, so that the last one, the
// one whose existence marks the work done, appears only after all the others.
// A set that is not placed whole (a failed stage or move, or a set dropped
// unplaced) removes what it wrote: its temporaries, and the outputs it already
// moved into place.
class OutputSet {
  public:
    OutputSet() = default;
    ~OutputSet() { Discard(); }
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // False when the bytes or the image (encoded in the format the path's
    // extension names) could not be written; reported, as a Replace is.
    bool Stage(const std::string& path, const std::vector<unsigned char>& bytes);
    bool Stage(const std::string& path, const unsigned char* bytes, size_t size);
    bool Stage(const std::string& path, const cv::Mat& image);

    // Moves every staged output into place, replacing files of its name; false
    // (reported) when a move failed, after the set was discarded.
    bool Place();

    // Removes the temporaries and whatever this set has moved into place.
    void Discard();

  private:
    struct Staged {
        std::string path;
        std::string temporary;
        bool placed = false;
    };
    std::vector<Staged> m_outputs;
};

// True when the record file of an output's inputs holds exactly madeFrom, or
// is missing (an output written by hand, or before records were kept, is
// taken as it is).
bool RecordedMadeFrom(const std::string& recordPath, const std::string& madeFrom);

// A fingerprint of bytes: 16 lower-case hexadecimal digits (64-bit FNV-1a).
std::string Fingerprint(const std::vector<unsigned char>& bytes);

// The fingerprint of a file's bytes; empty when it cannot be read.
std::string FileFingerprint(const std::string& path);

}  // namespace platform
