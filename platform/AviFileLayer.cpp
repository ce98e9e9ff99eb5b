/*
 * Picks the handler for a path: scripts by extension, AVI files by their first twelve bytes,
 * everything else as a recording. The handler's result and error text reach the caller unchanged.
 */
#include "platform/AviFileLayer.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/FileHandle.h"

// True when the file starts with a RIFF header of form "AVI ".
static bool LooksLikeAvi(const char* path) {
  FilePtr f(std::fopen(path, "rb"));
  if (!f) return false;
  unsigned char head[12] = {};
  size_t n = std::fread(head, 1, sizeof head, f.get());
  return n == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

static bool HasExtension(const char* path, const char* ext) {
  // The length test keeps the index of the dot from going below zero; "a.AVS" matches, a bare
  // "avs" does not.
  size_t n = std::strlen(path), e = std::strlen(ext);
  return n > e && path[n - e - 1] == '.' && strcasecmp(path + n - e, ext) == 0;
}

std::unique_ptr<AviFile> AviFileOpen(const char* path, std::string* error) {
  if (!path) {
    if (error) *error = "no file name";
    return nullptr;
  }
  if (HasExtension(path, "avs")) return OpenScriptFile(path, error);
  // A file that cannot be opened or is shorter than twelve bytes also falls through to
  // OpenMediaFile.
  if (LooksLikeAvi(path)) return OpenAviContainerFile(path, error);
  return OpenMediaFile(path, error);
}
