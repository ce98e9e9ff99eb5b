/*
 * Keeps one process-wide, mutex-guarded list of files with a flag per stood-in frame; noting,
 * reporting and clearing each hold the lock throughout.
 */
#include "platform/StoodInFrames.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace {

struct FileMarks {
  std::string file;
  std::vector<uint8_t> marked;  // one flag per frame
  int count = 0;
  int first = -1;
};

struct Registry {
  std::mutex mutex;
  std::vector<FileMarks> files;
};

Registry& Marks() {
  static Registry registry;
  return registry;
}

}  // namespace

void NoteStoodInFrame(const std::string& file, int frame, int frameCount) {
  if (frame < 0 || frame >= frameCount) return;
  Registry& r = Marks();
  std::lock_guard<std::mutex> hold(r.mutex);
  auto it = std::find_if(r.files.begin(), r.files.end(), [&](const FileMarks& f) { return f.file == file; });
  if (it == r.files.end()) {
    r.files.push_back({file, {}, 0, -1});
    // Taken anew, because push_back may move the elements.
    it = r.files.end() - 1;
  }
  // Grows but never shrinks, so the report's frame count is the largest one noted for the file.
  if (it->marked.size() < size_t(frameCount)) it->marked.resize(size_t(frameCount), 0);
  // A repeated frame stops here, which keeps count to distinct frames.
  if (it->marked[size_t(frame)]) return;
  it->marked[size_t(frame)] = 1;
  ++it->count;
  // The lowest frame number, whatever order the threads report in.
  if (it->first < 0 || frame < it->first) it->first = frame;
}

std::vector<StoodInFrames> StoodInFrameReport() {
  Registry& r = Marks();
  std::lock_guard<std::mutex> hold(r.mutex);
  std::vector<StoodInFrames> report;
  for (const FileMarks& f : r.files) report.push_back({f.file, f.count, f.first, int(f.marked.size())});
  return report;
}

void ForgetStoodInFrames() {
  Registry& r = Marks();
  std::lock_guard<std::mutex> hold(r.mutex);
  r.files.clear();
}
