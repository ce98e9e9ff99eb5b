#include "core/OutputFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/AtomicFile.h"

namespace {

bool Report(const std::string& path, const char* reason) {
  std::fprintf(stderr, "Error when writing file \"%s\": %s\n", PathForMessage(path).c_str(), reason);
  return false;
}
bool Report(const std::string& path, int error) { return Report(path, std::strerror(error)); }

struct FileIdentity {
  dev_t device;
  ino_t inode;
  std::string name;     // as given to ProtectInput
  std::string where;    // absolute, to check the entry again whatever the working folder
  bool entry;           // the folder entry itself (lstat), not what a link points to
};

// Whether a protected file is still where it was named. Once it is gone, its inode number
// may be given to a new file (one this run writes, even), which must not be taken for it.
bool StillThere(const FileIdentity& f) {
  struct stat now {};
  const int found = f.entry ? ::lstat(f.where.c_str(), &now) : ::stat(f.where.c_str(), &now);
  return found == 0 && now.st_dev == f.device && now.st_ino == f.inode;
}

// The run's inputs. Filled by the driver before the first write and read by every write;
// the mutex keeps a worker's debug file safe while the driver adds inputs.
struct ProtectedInputs {
  std::mutex mutex;
  std::vector<FileIdentity> files;
};
ProtectedInputs& Inputs() {
  static ProtectedInputs inputs;
  return inputs;
}

std::string Protected(const struct stat& entry) {
  ProtectedInputs& inputs = Inputs();
  std::lock_guard<std::mutex> hold(inputs.mutex);
  for (const FileIdentity& f : inputs.files)
    if (f.device == entry.st_dev && f.inode == entry.st_ino && StillThere(f)) return f.name;
  return "";
}

}  // namespace

void ProtectInput(const std::string& path) {
  struct stat target {}, name {};
  const bool hasTarget = ::stat(path.c_str(), &target) == 0;
  const bool hasName = ::lstat(path.c_str(), &name) == 0;
  std::error_code error;
  const std::string where = std::filesystem::absolute(path, error).string();
  ProtectedInputs& inputs = Inputs();
  std::lock_guard<std::mutex> hold(inputs.mutex);
  auto add = [&](const struct stat& s, bool entry) {
    for (const FileIdentity& f : inputs.files)
      if (f.device == s.st_dev && f.inode == s.st_ino && f.entry == entry && StillThere(f)) return;
    inputs.files.push_back({s.st_dev, s.st_ino, path, error ? path : where, entry});
  };
  if (hasTarget) add(target, false);
  if (hasName) add(name, true);
}

void ForgetProtectedInputs() {
  ProtectedInputs& inputs = Inputs();
  std::lock_guard<std::mutex> hold(inputs.mutex);
  inputs.files.clear();
}

std::string ReplacedInput(const std::string& path) {
  // The rename replaces the folder entry itself, so the entry is what counts: a symbolic
  // link is replaced as a link, never the file it points to.
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return "";
  return Protected(entry);
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::string input = ReplacedInput(path);
  if (!input.empty()) {
    return Report(path, ("it would replace the input \"" + PathForMessage(input) + "\"").c_str());
  }
  if (const int error = WriteFileAtomic(path, text)) return Report(path, error);
  return true;
}

void RemoveStaleResult(const std::string& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return;
  if (!(S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode)) || !Protected(entry).empty()) return;
  if (::unlink(path.c_str()) == 0) {
    std::fprintf(stderr, "removed \"%s\" of an earlier run, so that it is not taken for this run's result\n",
                 PathForMessage(path).c_str());
  } else {
    std::fprintf(stderr, "\"%s\" is left from an earlier run and is not this run's result (cannot remove it: %s)\n",
                 PathForMessage(path).c_str(), std::strerror(errno));
  }
}

namespace {

// What a recording or a script is called: the containers the program opens, and the names
// DVRs give them. The results themselves (.txt, .edl, .ffmeta, .png, .vtindex) are not.
bool IsRecordingExtension(std::string extension) {
  static const char* const kExtensions[] = {".ts",  ".m2ts", ".mts", ".tp",  ".trp", ".mpg", ".mpeg", ".ps",
                                            ".vob", ".mp4",  ".m4v", ".mov", ".mkv", ".webm", ".avi", ".wmv",
                                            ".flv", ".wtv",  ".dvr-ms", ".avs"};
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions);
}

}  // namespace

std::string ResultName(const std::string& recording) {
  namespace fs = std::filesystem;
  const fs::path path(recording);
  const std::string stem = path.stem().string(), file = path.filename().string();
  if (stem == file) return stem;  // no extension to tell it by
  std::error_code error;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const fs::path other = entry->path().filename();
    if (other.string() == file) continue;
    // "show" beside "show.ts" is a recording without an extension, and would take the same name.
    if (other.string() == stem ? entry->is_regular_file(error)
                               : other.stem().string() == stem && IsRecordingExtension(other.extension().string()))
      return file;
  }
  return stem;
}

std::string PathForMessage(const std::string& path, size_t maxBytes) {
  // Two thirds of the room for the start, one third for the end, which names the file.
  const size_t room = std::max<size_t>(maxBytes, 6) - 3;
  const size_t tail = room / 3, head = room - tail;
  // Cuts at a character boundary of UTF-8 text, so that the shortened name stays readable.
  auto boundary = [&](size_t at) {
    while (at > 0 && at < path.size() && (static_cast<unsigned char>(path[at]) & 0xC0) == 0x80) --at;
    return at;
  };
  auto escaped = [](const std::string& part) {
    std::string out;
    for (unsigned char c : part) {
      if (c < 0x20 || c == 0x7f) {
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02X", unsigned(c));
        out += code;
      } else {
        out += char(c);
      }
    }
    return out;
  };
  if (path.size() <= head + tail + 3) return escaped(path);
  const size_t headEnd = boundary(head);
  const size_t tailStart = boundary(path.size() - tail);
  return escaped(path.substr(0, headEnd)) + "..." + escaped(path.substr(tailStart));
}

namespace {

// The state of a debug file: where it goes and what was printed to it so far.
struct DebugFileText {
  std::string path;
  std::string text;
};

ssize_t DebugFileWrite(void* cookie, const char* data, size_t size) {
  try {
    static_cast<DebugFileText*>(cookie)->text.append(data, size);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  return ssize_t(size);
}

int DebugFileClose(void* cookie) {
  std::unique_ptr<DebugFileText> file(static_cast<DebugFileText*>(cookie));
  return WriteFileAtomically(file->path, file->text) ? 0 : -1;
}

}  // namespace

FilePtr CreateTextFile(const char* path) {
  if (!path) return nullptr;
  auto file = std::make_unique<DebugFileText>();
  file->path = path;
  cookie_io_functions_t functions{};
  functions.write = DebugFileWrite;
  functions.close = DebugFileClose;
  std::FILE* stream = ::fopencookie(file.get(), "w", functions);
  if (!stream) return nullptr;
  file.release();  // owned by the stream from here, freed by its close
  return FilePtr(stream);
}

void WriteIndexList(const char* name, const std::vector<int32_t>& entries) {
  FilePtr file = CreateTextFile(name);
  if (!file) return;
  for (int32_t entry : entries) std::fprintf(file.get(), "%d\n", entry);
}

ResultFolderLock::ResultFolderLock(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
  if (errno == EWOULDBLOCK) {
    std::fprintf(stderr, "another run is writing its results in \"%s\"; waiting for it to finish\n",
                 PathForMessage(path).c_str());
    int result;
    do {
      result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return;
  }
  ::close(fd);
  fd = -1;
}

ResultFolderLock::~ResultFolderLock() {
  if (fd >= 0) ::close(fd);
}

void AppendFormat(std::string& out, const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  if (size_t(n) < sizeof small) {
    out.append(small, size_t(n));
  } else {
    size_t start = out.size();
    out.resize(start + size_t(n) + 1);
    std::vsnprintf(out.data() + start, size_t(n) + 1, format, copy);
    out.resize(start + size_t(n));
  }
  va_end(copy);
}
