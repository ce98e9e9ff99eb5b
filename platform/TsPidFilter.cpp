#include "platform/TsPidFilter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

// File bytes read at a time, and the I/O context's buffer.
constexpr int64_t kChunkBytes = 1 << 20;
constexpr int kIoBufferBytes = 1 << 15;
// Runs kept for Original behind the newest: the demuxer asks for the positions of PES
// packets it has just finished, never for more than a few hundred kilobytes back.
constexpr int64_t kRunsKeptBytes = int64_t(16) << 20;
constexpr size_t kRunsBeforePruning = 8192;
constexpr int kPidCount = 8192;

int ReadPacket(void* opaque, uint8_t* buf, int size) { return static_cast<TsPidFilter*>(opaque)->Read(buf, size); }
int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  return static_cast<TsPidFilter*>(opaque)->Seek(offset, whence);
}

}  // namespace

TsPidFilter::~TsPidFilter() {
  if (io) {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  if (fd >= 0) close(fd);
}

bool TsPidFilter::Open(const std::string& path, const std::vector<int>& keep, const std::vector<int>& tablePids,
                       std::string* why) {
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  keepPid.assign(kPidCount, 0);
  for (int pid : keep)
    if (pid >= 0 && pid < kPidCount) keepPid[size_t(pid)] = 1;
  for (int pid : tablePids) {
    if (pid < 0 || pid >= kPidCount || keepPid[size_t(pid)] == 2) continue;
    keepPid[size_t(pid)] = 2;
    tables.push_back(Table{pid, false, {}});
  }
  chunk.resize(size_t(kChunkBytes));
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer) io = avio_alloc_context(buffer, kIoBufferBytes, 0, this, ReadPacket, nullptr, SeekPacket);
  if (!io) {
    av_free(buffer);
    *why = "out of memory";
    return false;
  }
  io->seekable = AVIO_SEEKABLE_NORMAL;
  Restart(0, 0, 0);
  return true;
}

void TsPidFilter::Restart(int64_t original, int64_t filteredAt, int skipBytes) {
  cursor = original;
  filtered = filteredAt;
  skip = skipBytes;
  while (!runs.empty() && runs.back().filtered > filteredAt) runs.pop_back();
}

bool TsPidFilter::Fill() {
  if (cursor >= chunkStart && cursor + kPacketSize <= chunkStart + chunkSize) return true;
  chunkStart = cursor;
  chunkSize = 0;
  while (chunkSize < kChunkBytes) {
    const ssize_t got = pread(fd, chunk.data() + chunkSize, size_t(kChunkBytes - chunkSize), chunkStart + chunkSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      broken = std::string("read error: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    chunkSize += got;
  }
  // A packet cut short by the end of the file is not read by the demuxer either.
  return chunkSize >= kPacketSize;
}

bool TsPidFilter::Kept(const uint8_t* packet) {
  const int pid = ((packet[1] & 0x1f) << 8) | packet[2];
  const uint8_t kind = keepPid[size_t(pid)];
  if (kind != 2) return kind != 0;
  for (Table& t : tables) {
    if (t.pid != pid) continue;
    if (!t.seen) {
      std::memcpy(t.packet, packet, kPacketSize);
      t.seen = true;
      return true;
    }
    // The continuity counter (low bits of byte 3) counts up from packet to packet.
    if (std::memcmp(t.packet, packet, 3) != 0 || (t.packet[3] & 0xf0) != (packet[3] & 0xf0) ||
        std::memcmp(t.packet + 4, packet + 4, kPacketSize - 4) != 0) {
      broken = "a table changes";
      return false;
    }
    return true;
  }
  return true;
}

int TsPidFilter::Read(uint8_t* buf, int size) {
  int n = 0;
  while (n < size && broken.empty() && Fill()) {
    if (skip == 0) {
      // Past the dropped packets of the chunk: most of the file.
      const uint8_t* at = chunk.data();
      const int64_t last = chunkSize - kPacketSize;
      int64_t i = cursor - chunkStart;
      while (i <= last && at[i] == 0x47 && !keepPid[size_t(((at[i + 1] & 0x1f) << 8) | at[i + 2])]) i += kPacketSize;
      cursor = chunkStart + i;
      if (i > last) continue;
    }
    const uint8_t* packet = chunk.data() + (cursor - chunkStart);
    if (packet[0] != 0x47) {
      broken = "sync lost";
      break;
    }
    if (skip == 0 && !Kept(packet)) {
      cursor += kPacketSize;
      continue;
    }
    if (skip == 0 && (runs.empty() || cursor - runs.back().original != filtered - runs.back().filtered)) {
      if (runs.size() >= kRunsBeforePruning && runs[kRunsBeforePruning / 2].filtered < filtered - kRunsKeptBytes)
        runs.erase(runs.begin(), runs.begin() + ptrdiff_t(kRunsBeforePruning / 2));
      runs.push_back(Run{filtered, cursor});
    }
    const int take = std::min(kPacketSize - skip, size - n);
    std::memcpy(buf + n, packet + skip, size_t(take));
    n += take;
    filtered += take;
    skip += take;
    if (skip == kPacketSize) {
      skip = 0;
      cursor += kPacketSize;
    }
  }
  return n > 0 ? n : AVERROR_EOF;
}

int64_t TsPidFilter::Seek(int64_t offset, int whence) {
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return 2 * kJump;
  if (whence == SEEK_CUR) offset += filtered;
  else if (whence != SEEK_SET) return -1;
  if (offset < 0) return -1;
  if (offset >= kJump) {
    const int64_t at = (offset - kJump + kPacketSize - 1) / kPacketSize * kPacketSize;
    runs.clear();
    Restart(at, offset, 0);
    return offset;
  }
  if (offset == filtered) return offset;
  if (offset > filtered) {
    // Forward: hand on the bytes between and drop them.
    uint8_t scratch[4096];
    while (filtered < offset) {
      const int want = int(std::min<int64_t>(int64_t(sizeof scratch), offset - filtered));
      if (Read(scratch, want) <= 0) {
        if (broken.empty()) broken = "a seek past the end";
        return -1;
      }
    }
    return offset;
  }
  // Backward, to bytes handed on before: read again from the packet they lie in.
  auto after = std::upper_bound(runs.begin(), runs.end(), offset, [](int64_t p, const Run& r) { return p < r.filtered; });
  if (after == runs.begin()) {
    // Further back than the runs kept: the demuxer would go on from elsewhere than the file.
    broken = "a seek back out of reach";
    return -1;
  }
  const Run run = *(after - 1);
  const int64_t into = offset - run.filtered;
  const int within = int(into % kPacketSize);
  Restart(run.original + into - within, offset - within, within);
  return offset;
}

int64_t TsPidFilter::Original(int64_t at) const {
  if (at < 0 || at >= filtered) return -1;
  auto after = std::upper_bound(runs.begin(), runs.end(), at, [](int64_t p, const Run& r) { return p < r.filtered; });
  if (after == runs.begin()) return -1;
  const Run& run = *(after - 1);
  return run.original + (at - run.filtered);
}
