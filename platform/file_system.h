// File-system access for the programs. Every path argument may use backslashes;
// they are turned into slashes here. No function throws; failures are results.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// True when a file or folder of that name exists.
bool PathExists(const std::string& path);

// True when the path names an existing folder.
bool IsDirectory(const std::string& path);

// True when the two paths name one file: the same file where both exist (a
// relative and an absolute path, slashes or backslashes, a link), the same
// text with backslashes made slashes where one does not.
bool SameFile(const std::string& a, const std::string& b);

// Creates one folder (not its parents); true when this call created it.
bool MakeDirectory(const std::string& path);

// One match of a folder search.
struct FoundFile {
    std::string fileName;  // the name alone
    std::string filePath;  // the pattern's folder text, a separator and the name
};

// Searches the folder part of a wildcard pattern (everything up to its last
// backslash or slash; the current folder when there is none) for entries whose
// names match the last part as NameMatches compares them (file_names.h).
// Files and folders are both returned, "." and ".." never; sorted by name.
//
// A name found in a folder is one path component, while the programs take a
// backslash in a path for a separator: a matching name that holds a backslash
// ("holiday\beach.jpg", or "..\..\x.jpg", which would lead out of the folder)
// cannot be named by a path and is never returned. It is put into *refused (the
// pattern's folder text and the name, in the search's order) when that is
// given, and otherwise reported on the error stream, so that no file is passed
// over without a word.
std::vector<FoundFile> FindFiles(const std::string& pattern);
std::vector<FoundFile> FindFiles(const std::string& pattern, std::vector<std::string>* refused);

// The line that reports a refused name: "Can't take file <path>: ...\n".
std::string RefusedNameLine(const std::string& path);

// The path under which a file the caller names (rather than lists) is found:
// the path itself when it exists; otherwise the path with its last part
// replaced by the first name, in byte order, of an entry of its folder that
// differs from it only in case; the path itself when there is none. Files
// made by one program and read by the next are found even when the two spell
// a name differently in case, as they are on the programs' home platform.
std::string PathIgnoringCase(const std::string& path);

// The one place where temporary names are made: a name beside the path, in
// its folder, that no search for images matches and that no other process (on
// this computer or another sharing the folder: the name carries the host name
// and the process id) or earlier call of this process uses. Files are written
// under such a name and then moved into place; a file is moved aside under one
// to be removed.
std::string TemporaryNameBeside(const std::string& path);

// Writes the bytes under a temporary name in the destination's folder and then
// moves it into place, so that the destination is either absent, as it was, or
// complete. With exclusive set the move fails when the destination already
// exists (the caller lost a race for it). True on success. Outputs that
// processes race for go through OutputClaim (platform/output_claim.h).
bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                         bool exclusive);
// The same for bytes that lie elsewhere.
bool WriteFileAtomically(const std::string& path, const unsigned char* bytes, size_t size,
                         bool exclusive);

// How an appended record fared.
enum class AppendResult {
    Appended,    // the whole record is at the end of the file
    NotOpened,   // the file could not be opened (or created) for appending
    NotWritten,  // opened, but the record could not be written whole
};

// Opens a record file (a log, a list of records) with the open flags given,
// creating it when missing; -1 when it cannot be opened or is no regular file
// of its own name (a symbolic link is never followed, a FIFO or device never
// opened). The caller closes the descriptor.
int OpenRecordFile(const std::string& path, int flags);

// Empties the record file, creating it when missing; false when it cannot be
// opened as OpenRecordFile opens it.
bool EmptyRecordFile(const std::string& path);

// Appends the record to the end of the file, created when missing, in a single
// write: records that processes append to one file at the same time follow one
// another whole and never mix. The file is opened as OpenRecordFile does.
AppendResult AppendRecord(const std::string& path, const std::string& record);

// Removes a file; true when it existed and is gone.
bool RemoveFile(const std::string& path);

// Renames a file in one step, replacing the target; false when the source is
// gone (another process renamed it first) or the file system refuses.
bool RenameFile(const std::string& from, const std::string& to);

// How many seconds ago the file or folder was last modified (negative when its
// time lies ahead of this computer's clock); false when it does not exist.
bool SecondsSinceModified(const std::string& path, double* seconds);

// Reads a whole file (found as PathIgnoringCase finds it); false when it is a
// folder or cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes);

}  // namespace platform
