#pragma once
#include <cstdio>
#include <memory>

// The owning FILE* handle of every layer above: the file is closed when the handle goes.
// Writers that must know whether buffered bytes reached the file close it themselves,
// with std::fclose(handle.release()).
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
