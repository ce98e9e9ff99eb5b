/*
 * Runs a program in a child process under limits on time and memory, and judges what it left
 * behind. RunBounded forks, polls the child until it ends or breaks a limit, then gathers its
 * status, peak memory and output into a result. Crash and Bounds::Check read that result
 * afterwards, with limits that FromClean can derive from an earlier run. Folder snapshots, taken
 * before and after a run, show which entries changed and which temporary files stayed.
 */
#include "tests/support/BoundedRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// The resident set of a running process in kB, 0 when it cannot be read.
long ResidentKb(pid_t pid) {
  // A process that has already exited but is not yet reaped has no VmRSS line, so it gives 0,
  // which the caller's maximum ignores.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

[[noreturn]] void ExecChild(const BoundedRunOptions& options, const fs::path& out, const fs::path& err) {
  // A group of its own lets the parent's kill(-pid) also reach processes the program starts, as
  // long as they stay in the group.
  setpgid(0, 0);
  // Changing folder first means a relative input path or program path is resolved from the working
  // folder. A failed setup step ends with 127, which Crash does not count as a signal.
  if (chdir(options.dir.c_str()) != 0) _exit(127);
  int in = open(options.standardInput.c_str(), O_RDONLY);
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || o < 0 || e < 0) _exit(127);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // Reached only when execv failed; _exit avoids running the exit handlers and flushing the stdio
  // buffers copied from the parent.
  _exit(127);
}

}  // namespace

BoundedRunResult RunBounded(const BoundedRunOptions& options) {
  BoundedRunResult r;
  if (options.argv.empty()) return r;
  // The last argument 0 keeps a value the caller has already set, and options.env, applied in the
  // child, overrides both. With abort_on_error a report ends in SIGABRT, which Crash can see in
  // the status.
  setenv("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1:allocator_may_return_null=1", 0);
  setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1", 0);
  // The captured output sits beside the working folder, so that it is no file of the run's.
  static std::atomic<int> counter = 0;  // runs may be started from several threads at once
  const std::string stem = ".bounded-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  const fs::path outFile = options.dir.parent_path() / (stem + ".out");
  const fs::path errFile = options.dir.parent_path() / (stem + ".err");

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    r.err = std::string("cannot fork: ") + std::strerror(errno);
    return r;
  }
  if (pid == 0) ExecChild(options, outFile, errFile);
  setpgid(pid, pid);  // also here, so that the group exists before any kill

  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long kb = ResidentKb(pid);
    r.peakKb = std::max(r.peakKb, kb);
    const bool overTime = elapsed > options.timeLimitSeconds;
    const bool overMemory = kb > options.memoryLimitKb;
    if (overTime || overMemory) {
      r.timedOut = overTime;
      r.memoryExceeded = overMemory;
      kill(-pid, SIGKILL);
      // This wait blocks, so the killed child is reaped and its status and usage are filled in
      // before they are read below.
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Samples 20 ms apart can miss a short peak; the kernel's own maximum, in kB on Linux, covers
  // it.
  r.peakKb = std::max(r.peakKb, long(usage.ru_maxrss));
  // As in a shell, a signal adds 128: SIGSEGV, number 11, gives 139.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFileText(outFile);
  r.err = ReadFileText(errFile);
  std::error_code ec;
  fs::remove(outFile, ec);
  fs::remove(errFile, ec);
  return r;
}

// Reports are searched first, since a sanitizer may end the program with an ordinary exit code.
// Runs killed for breaking a limit are not crashes, though their status is 137.
std::string BoundedRunResult::Crash() const {
  for (const char* report : {"runtime error", "ERROR: AddressSanitizer", "LeakSanitizer", "ThreadSanitizer",
                             "SUMMARY: "})
    if (err.find(report) != std::string::npos || out.find(report) != std::string::npos)
      return std::string("sanitizer report \"") + report + "\"";
  if (status >= 128 && !timedOut && !memoryExceeded) return "ended by signal " + std::to_string(status - 128);
  return "";
}

// A clean run of 2 s with factor 3 and 1 extra second gives a bound of 7 s.
Bounds Bounds::FromClean(const BoundedRunResult& clean, double factor, double extraSeconds, long extraKb) {
  Bounds b;
  b.seconds = clean.wallSeconds * factor + extraSeconds;
  b.kb = long(double(clean.peakKb) * factor) + extraKb;
  return b;
}

// An empty text means within bounds; a run over both limits reports only the time.
std::string Bounds::Check(const BoundedRunResult& run) const {
  char text[200] = "";
  if (run.timedOut || run.wallSeconds > seconds)
    std::snprintf(text, sizeof text, "took %.1f s, bound %.1f s", run.wallSeconds, seconds);
  else if (run.memoryExceeded || run.peakKb > kb)
    std::snprintf(text, sizeof text, "used %ld MiB, bound %ld MiB", run.peakKb / 1024, kb / 1024);
  return text;
}

// Empty when the file cannot be opened, whereas an empty file still gives 16 digits, so the two
// differ in a snapshot.
std::string HashFile(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return "";
  uint64_t hash = 1469598103934665603ull;
  unsigned char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    for (size_t i = 0; i < n; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
  std::fclose(file);
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

FolderSnapshot FolderSnapshot::Take(const fs::path& dir) {
  FolderSnapshot s;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = fs::relative(p, dir, ec).string();
    // Links are tested first because the directory and regular file tests follow them to their
    // target.
    if (it->is_symlink(ec))
      s.entries[name] = "link:" + fs::read_symlink(p, ec).string();
    else if (it->is_directory(ec))
      s.entries[name] = "dir";
    else if (it->is_regular_file(ec))
      s.entries[name] = "file:" + HashFile(p);
    else
      s.entries[name] = "other";
  }
  return s;
}

// Only the given names are compared; one absent from both snapshots counts as unchanged.
std::vector<std::string> FolderSnapshot::Changed(const FolderSnapshot& after, const std::vector<std::string>& names) const {
  std::vector<std::string> changed;
  for (const std::string& name : names) {
    auto b = entries.find(name), a = after.entries.find(name);
    const std::string before = b == entries.end() ? "missing" : b->second;
    const std::string now = a == after.entries.end() ? "missing" : a->second;
    if (before != now) changed.push_back(name + " (" + before + " -> " + now + ")");
  }
  return changed;
}

std::vector<std::string> FolderSnapshot::LeftoverTemporaries(const FolderSnapshot& after) const {
  std::vector<std::string> left;
  for (const auto& [name, kind] : after.entries) {
    if (entries.count(name)) continue;
    // Only the last path component is judged, so "out/.lock" counts for its leading dot, but
    // "a.tmp/log" does not count for its folder.
    const std::string base = fs::path(name).filename().string();
    const bool looksTemporary = base.find(".tmp") != std::string::npos || base.find(".part") != std::string::npos ||
                                base.find('~') != std::string::npos || (!base.empty() && base[0] == '.');
    if (looksTemporary) left.push_back(name);
  }
  return left;
}
