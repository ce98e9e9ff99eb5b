#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Every file the program writes goes through WriteFileAtomically, over platform/AtomicFile.h:
// the text goes to a new temporary file beside the target (created exclusively, so never through a symbolic link
// or into another run's temporary), is flushed to disk and renamed over the target. A reader
// never sees a half-written file, a failed write leaves the old file as it was, and a target
// that is a symbolic link is replaced as a link: the file it points to is never written.
//
// A target that is one of the run's inputs (see ProtectInput) is refused. On failure prints
// one line on standard error naming the file and the reason and returns false.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, const std::string& text);

// Marks a file this run reads (the recording, the script, what the script reads) so that no
// output may replace it. Files are told apart by device and inode, so another name of the
// same file (a hard link, a path through a symbolic link) is protected too; the name itself
// is protected as well when it is a symbolic link. A path that does not exist is ignored.
void ProtectInput(const std::string& path);
// Forgets every protected input, for a program that makes several runs in one process.
void ForgetProtectedInputs();

// The protected input (as it was named to ProtectInput) that writing `path` would replace,
// or "" when there is none.
std::string ReplacedInput(const std::string& path);

// After a result file could not be written: removes the file an earlier run left at `path`,
// so that it is not taken for this run's result, or, when it cannot be removed, prints a
// line saying that it is stale. Leaves folders and protected inputs alone.
void RemoveStaleResult(const std::string& path);

// The name a recording's results take (<name>.result.txt, <name>.Result.avs, <name>.edl,
// ...): its file name without the extension ("show" for "show.ts"), or the whole file name
// ("show.ts") when its folder also holds another recording or script of that stem
// ("show.mkv", "show.avs"), so that two recordings never share, and overwrite, a result.
std::string ResultName(const std::string& recording);

// A path for a message: control characters escaped as \xNN, and a path longer than
// `maxBytes` (a few hundred by default) shortened in the middle to "...", so that a hostile
// name cannot flood or garble the console. Also for a whole message line that may hold one.
std::string PathForMessage(const std::string& path, size_t maxBytes = 243);

// Appends printf-style text to `out`.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A value for the debug outputs' "%f": any NaN becomes the positive one, which prints as
// "nan" (a negative NaN, as 0.0 / 0.0 gives on x86, would print as "-nan").
inline double DebugValue(double value) {
  return std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : value;
}

#include "platform/FileHandle.h"

// A debug text file: what is printed to it is kept in memory and written with
// WriteFileAtomically when the handle is closed. Null when it cannot be set up.
FilePtr CreateTextFile(const char* path);

// A debug file of one "%d\n" line per entry; a file that cannot be created is skipped.
void WriteIndexList(const char* name, const std::vector<int32_t>& entries);

// Holds an advisory lock on a folder's result set (result.txt, the result scripts, the
// sidecars and source.avs) for as long as it lives, so that two runs in one folder do not
// write each other's results. The lock is the kernel's and goes with the process, so a run
// that dies leaves nothing that blocks the next one.
class ResultFolderLock {
 public:
  // Waits for another run holding the folder, after printing a line saying so. Without a
  // lock (a folder that cannot be opened, a file system without locks) the run goes on
  // unlocked: the writes that follow report their own errors.
  explicit ResultFolderLock(const std::string& folder);
  ~ResultFolderLock();
  ResultFolderLock(const ResultFolderLock&) = delete;
  ResultFolderLock& operator=(const ResultFolderLock&) = delete;
  bool Held() const { return fd >= 0; }

 private:
  int fd = -1;
};
