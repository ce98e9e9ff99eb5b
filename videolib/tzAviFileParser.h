#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/AviFileLayer.h"
#include "videolib/tzAviFileRawStream.h"

// Opens a file through the AVI file layer (AVI files, scripts, recordings) and wraps each of
// its streams in a tzAviFileRawStream. A script whose evaluation failed makes the parser fail
// silently; the layer's reason is kept for GetErrorDetail.
class tzAviFileParser {
 public:
  using Opener = std::unique_ptr<AviFile> (*)(const char* path, std::string* error);

  // Opens path with the layer's AviFileOpen, or with another opener (tests use in-memory files).
  explicit tzAviFileParser(const char* path, Opener open = AviFileOpen);
  ~tzAviFileParser();
  tzAviFileParser(const tzAviFileParser&) = delete;
  tzAviFileParser& operator=(const tzAviFileParser&) = delete;

  bool IsOk() const { return !failed; }
  int GetStreamCount() const { return streamCount; }
  // Number of streams of a kind (Video or Audio; Other counts nothing).
  int CountStreams(StreamKind kind) const;
  // The n-th stream of that kind in index order, or null.
  tzAviFileRawStream* GetStream(int n, StreamKind kind) const;
  // Why opening failed, as the layer said it (script error, demuxer message); may be empty.
  const std::string& GetErrorDetail() const { return errorDetail; }

 private:
  std::string path;
  bool failed = false;
  int streamCount = 0;
  std::unique_ptr<AviFile> file;
  std::vector<std::unique_ptr<tzAviFileRawStream>> streams;
  std::string errorDetail;
};
