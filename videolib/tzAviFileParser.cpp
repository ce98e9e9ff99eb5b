#include "videolib/tzAviFileParser.h"

#include <cstdio>
#include <exception>
#include <new>

tzAviFileParser::tzAviFileParser(const char* p, Opener open) {
  if (!p) {
    std::printf("no filename\n");
    failed = true;
    return;
  }
  path = p;
  try {
    file = open(p, &errorDetail);
  } catch (const std::exception& e) {
    errorDetail = e.what();
    file.reset();
  }
  if (!file) {
    failed = true;
    return;
  }
  // A script that failed to evaluate still opens (it shows an error clip); the layer reports
  // the failure, and it makes this parser fail without a message of its own.
  try {
    std::string scriptError = file->ScriptError();
    if (!scriptError.empty()) {
      errorDetail = scriptError;
      failed = true;
      return;
    }
  } catch (...) {
    std::printf("avs error\n");
    failed = true;
    return;
  }
  int count = file->StreamCount();
  if (count < 0) {
    std::printf("AviFileInfo\n");
    failed = true;
    return;
  }
  streamCount = count;
  try {
    streams.resize(size_t(count));
  } catch (const std::bad_alloc&) {
    std::printf("no streams\n");
    streamCount = 0;
    failed = true;
    return;
  }
  for (int i = 0; i < count; ++i) {
    AviFileStream* s = file->Stream(i);
    if (s) streams[size_t(i)] = std::make_unique<tzAviFileRawStream>(s, i);
  }
}

// The stream objects go first: they use the file's streams.
tzAviFileParser::~tzAviFileParser() {
  streams.clear();
  file.reset();
}

int tzAviFileParser::CountStreams(StreamKind kind) const {
  if (failed) return 0;
  int n = 0;
  for (auto& s : streams)
    if (s && tzIsStreamOfKind(*s, kind)) ++n;
  return n;
}

tzAviFileRawStream* tzAviFileParser::GetStream(int n, StreamKind kind) const {
  if (failed || n < 0) return nullptr;
  for (auto& s : streams) {
    if (!s || !tzIsStreamOfKind(*s, kind)) continue;
    if (n-- == 0) return s.get();
  }
  return nullptr;
}
