/*
 * Finds the index for a recording in the cheapest place that still fits the file, and answers
 * lookups in it. LoadOrBuildMediaIndex tries the copies held in memory, then the two index files,
 * then a full scan, and registers what it loaded or built so that later callers can share it. A
 * file's stamp and content hash decide whether an index in memory is still current. The lookups
 * are binary searches over orders that Finish sorts once, so Finish has to run after the frames
 * are final and before FindFrame or FindNumbered.
 */
#include "platform/MediaIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "platform/FileHandle.h"
#include "platform/MediaIndexFile.h"
#include "platform/MediaIndexScan.h"
#include "platform/MediaSource.h"

bool MediaFileStamp(const std::string& path, int64_t* size, int64_t* timeNs) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  *size = int64_t(st.st_size);
  *timeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Relies on firstFrame never falling from key to key. With firstFrame values 0, 12, 12, 24, frame
// 12 gives upper_bound position 3 and so key 2, the later of the two equal keys; frame 11 gives
// key 0. The clamp to 0 covers an n below the first key.
int MediaIndex::SeekKeyFor(int n) const {
  auto it = std::upper_bound(keys.begin(), keys.end(), n,
                             [](int v, const MediaKeyEntry& k) { return v < k.firstFrame; });
  return std::max(0, int(it - keys.begin()) - 1);
}

void MediaIndex::Finish() {
  byIdentity.resize(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) byIdentity[i] = int32_t(i);
  // Stable, so frames with equal pos and ptsId stay in display order and a lookup returns the one
  // shown first.
  std::stable_sort(byIdentity.begin(), byIdentity.end(), [&](int32_t a, int32_t b) {
    const MediaFrameEntry &x = frames[size_t(a)], &y = frames[size_t(b)];
    return x.pos != y.pos ? x.pos < y.pos : x.ptsId < y.ptsId;
  });
  // Starting from the sorted identities leaves frames that share a ptsId ordered by pos.
  byPtsId = byIdentity;
  std::stable_sort(byPtsId.begin(), byPtsId.end(),
                   [&](int32_t a, int32_t b) { return frames[size_t(a)].ptsId < frames[size_t(b)].ptsId; });
}

int MediaIndex::FindNumbered(int64_t ptsId) const {
  auto it = std::lower_bound(byPtsId.begin(), byPtsId.end(), ptsId,
                             [&](int32_t i, int64_t id) { return frames[size_t(i)].ptsId < id; });
  // lower_bound stops at the first ptsId not below the wanted one, so equality still has to be
  // checked.
  return it != byPtsId.end() && frames[size_t(*it)].ptsId == ptsId ? *it : -1;
}

int MediaIndex::FindFrame(int64_t pos, int64_t ptsId) const {
  auto it = std::lower_bound(byIdentity.begin(), byIdentity.end(), std::make_pair(pos, ptsId),
                             [&](int32_t i, const std::pair<int64_t, int64_t>& id) {
                               const MediaFrameEntry& f = frames[size_t(i)];
                               // Must order exactly as the comparison in Finish does, or the
                               // binary search misses frames that exist.
                               return f.pos != id.first ? f.pos < id.first : f.ptsId < id.second;
                             });
  if (it == byIdentity.end()) return -1;
  const MediaFrameEntry& f = frames[size_t(*it)];
  return f.pos == pos && f.ptsId == ptsId ? *it : -1;
}

bool MediaIndex::Matches(const std::string& path) const {
  int64_t size = 0, timeNs = 0;
  // The stat comparison comes first, so a changed size or time is rejected without reading the
  // file for its hash.
  return MediaFileStamp(path, &size, &timeNs) && size == fileSize && timeNs == fileTimeNs &&
         MediaContentHash(path) == contentHash;
}

uint64_t MediaContentHash(const std::string& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  // Checks the descriptor that was opened, not the path, which could name another file by now.
  if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const int64_t size = int64_t(st.st_size), part = int64_t(1) << 20;
  // The two parts never overlap: 1.5 MiB gives a head of 1 MiB and a tail of 0.5 MiB, and a file
  // up to 1 MiB has no tail.
  const int64_t head = std::min(size, part), tail = std::min(size - head, part);
  std::string bytes(size_t(head + tail), '\0');
  auto readAt = [&](char* to, int64_t n, int64_t at) {
    while (n > 0) {
      ssize_t got = pread(fd.Get(), to, size_t(n), off_t(at));
      if (got < 0 && errno == EINTR) continue;
      // End of file here means the file shrank after fstat; a partial hash would be misleading, so
      // it counts as a failure.
      if (got <= 0) return false;
      to += got, n -= got, at += got;
    }
    return true;
  };
  if (!readAt(bytes.data(), head, 0) || !readAt(bytes.data() + head, tail, size - tail)) return 0;
  // FNV-1a over 64-bit words (the size first), a few times faster than over bytes.
  uint64_t h = (1469598103934665603ull ^ uint64_t(size)) * 1099511628211ull;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ word) * 1099511628211ull;
  }
  // The last bytes that fill no word go in singly: 20 bytes make two words and four single steps.
  for (; i < bytes.size(); ++i) h = (h ^ uint8_t(bytes[i])) * 1099511628211ull;
  // Multiplication carries only upwards, so the high bits are folded back into the low ones.
  h ^= h >> 29;
  // 0 is reserved for a file that could not be read.
  return h == 0 ? 1 : h;
}

std::string MediaIndexPathBeside(const std::string& path) { return path + ".vtindex"; }

std::string MediaIndexPathInCache(const std::string& path) {
  std::string dir;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
    dir = std::string(xdg) + "/vantrel";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::string(home) + "/.cache/vantrel";
  } else {
    return {};
  }
  std::error_code ec;
  // Hashing the absolute path gives recordings of the same name in different folders different
  // index names. Normalising is purely textual, so symbolic links are not resolved.
  std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx",
                static_cast<unsigned long long>(MediaIndexChecksum(absolute.data(), absolute.size())));
  return dir + "/" + std::filesystem::path(path).filename().string() + "-" + tag + ".vtindex";
}

// The cache policy: an index beside the recording, else in the user's cache folder; built
// anew when neither fits, and saved where it can be.
namespace {

// The indexes in use in this process, by the path they were opened with: the analyzer's
// source, the frame workers' and the audio stage's clips of one recording share one copy
// (about 40 bytes a frame, 7 MB for two hours of 25 fps) while any of them holds it.
class IndexesInUse {
 public:
  MediaIndexPtr Find(const std::string& path) {
    MediaIndexPtr index;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = byPath.find(path);
      if (it != byPath.end()) index = it->second.lock();
    }
    // Runs after the lock is released, because Matches reads from the file; the shared pointer
    // keeps the index alive meanwhile.
    return index && index->Matches(path) ? index : nullptr;
  }

  void Keep(const std::string& path, const MediaIndexPtr& index) {
    std::lock_guard<std::mutex> lock(mutex);
    // Weak pointers leave their map entries behind when the last clip closes, so dead ones are
    // cleared at each insertion.
    for (auto it = byPath.begin(); it != byPath.end();) it = it->second.expired() ? byPath.erase(it) : std::next(it);
    byPath[path] = index;
  }

 private:
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<const MediaIndex>> byPath;
};

IndexesInUse& InUse() {
  static IndexesInUse* inUse = new IndexesInUse;  // never destroyed: clips may close during exit
  return *inUse;
}

}  // namespace

MediaIndexPtr LoadOrBuildMediaIndex(const std::string& path, const MediaSourceOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) -> MediaIndexPtr {
    if (error) *error = "FFMpegSource: cannot open '" + path + "': " + why;
    return nullptr;
  };
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail("is a directory");
  // A pipe would block the open until someone writes to it, and a device never ends.
  if (!S_ISREG(st.st_mode)) return fail("it is not a plain file");

  const std::string beside = MediaIndexPathBeside(path);
  const std::string cached = MediaIndexPathInCache(path);
  if (options.useIndexCache) {
    if (MediaIndexPtr ix = InUse().Find(path)) return ix;
    MediaIndexPtr ix = LoadMediaIndex(beside, path);
    if (!ix && !cached.empty()) ix = LoadMediaIndex(cached, path);
    if (ix) {
      InUse().Keep(path, ix);
      return ix;
    }
  }
  std::string why;
  std::shared_ptr<MediaIndex> ix = ScanMediaIndex(path, options, &why);
  if (!ix) return fail(why);
  // The cache folder is only the fallback for a failed save beside the recording, and failing both
  // still returns the index.
  if (options.useIndexCache && !SaveMediaIndex(*ix, beside) && !cached.empty()) SaveMediaIndex(*ix, cached);
  // Done even with the index cache off, so a later call that has it on can reuse this scan.
  InUse().Keep(path, ix);
  return ix;
}
