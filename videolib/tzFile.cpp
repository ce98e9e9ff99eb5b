#include "videolib/tzFile.h"

#include <new>
#include <sys/types.h>

int64_t tzFileSize(FILE* f) {
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(f);
  std::rewind(f);
  return size < 0 ? -1 : int64_t(size);
}

std::unique_ptr<std::string> tzCopyPath(const char* path) {
  try {
    return std::make_unique<std::string>(path);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
