#pragma once
// Running a program of ours on hostile input with bounds on time and memory, and checking
// afterwards that it changed none of its inputs and left no half-written file behind.
//
// A case runs the program once on a clean input to learn what a normal run costs, then on
// the hostile one, and holds the second to a multiple of the first (see `Bounds`). Under the
// sanitizers both runs are slower alike, so the multiple holds in both builds.
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct BoundedRunOptions {
  BoundedRunOptions(std::vector<std::string> argv, std::filesystem::path dir)
      : argv(std::move(argv)), dir(std::move(dir)) {}
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::filesystem::path dir;      // working folder
  double timeLimitSeconds = 180;  // killed (with its process group) after this
  // Killed as soon as its resident memory passes this, so that a runaway cannot take the
  // machine down; the result then says so.
  long memoryLimitKb = 4L * 1024 * 1024;
  std::vector<std::pair<std::string, std::string>> env;  // set for the program only
  std::string standardInput = "/dev/null";
};

struct BoundedRunResult {
  int status = -1;  // exit status, or 128 + signal
  bool timedOut = false;
  bool memoryExceeded = false;
  double wallSeconds = 0;
  long peakKb = 0;  // the largest resident set the program reached
  std::string out;  // standard output
  std::string err;  // standard error
  // A failure message for a sanitizer report or a signal, empty when there is none.
  std::string Crash() const;
};

// Runs a program and waits for it within the bounds it is given. Sanitizer options that stop at
// the first report are set for it when the caller has not set them.
BoundedRunResult RunBounded(const BoundedRunOptions& options);

// Time and memory a hostile run may take, set from a clean run of the same size:
// `factor` times the clean figure plus a fixed allowance for start-up. The defaults leave
// room for a machine busy with other tests (a one-second clean run was seen to take seven
// when measured again under load) and still catch the faults they guard against, runs that
// take tens of seconds or minutes where a clean one takes one.
struct Bounds {
  double seconds = 0;
  long kb = 0;
  static Bounds FromClean(const BoundedRunResult& clean, double factor = 3.0, double extraSeconds = 10.0,
                          long extraKb = 64 * 1024);
  // A failure message when `run` broke the bounds, empty when it kept them.
  std::string Check(const BoundedRunResult& run) const;
};

// Every file below a folder with a hash of its content (symbolic links as their target), to
// tell afterwards what a run changed.
class FolderSnapshot {
 public:
  static FolderSnapshot Take(const std::filesystem::path& dir);
  // The paths (relative to the folder) of `names` whose content, kind or link target differ
  // between the two snapshots, missing ones included.
  std::vector<std::string> Changed(const FolderSnapshot& after, const std::vector<std::string>& names) const;
  // Paths present in `after` but not here that look like a temporary or partial file: a name
  // with ".tmp", ".part" or "~", or a hidden name.
  std::vector<std::string> LeftoverTemporaries(const FolderSnapshot& after) const;
  const std::map<std::string, std::string>& Entries() const { return entries; }

 private:
  std::map<std::string, std::string> entries;  // relative path -> "file:<hash>", "link:<target>", "dir"
};

// A 64-bit FNV-1a hash of a file's content, as hex ("" when it cannot be read).
std::string HashFile(const std::filesystem::path& path);
