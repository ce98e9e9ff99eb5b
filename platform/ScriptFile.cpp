// The frame server's handlers of the AVI file layer: scripts, and recordings that are no
// AVI files.
#include "platform/AviFileLayer.h"
#include "platform/ClipAviFile.h"
#include "platform/MediaSource.h"
#include "platform/Script.h"

std::unique_ptr<AviFile> OpenScriptFile(const char* path, std::string* error) {
  if (!path) {
    if (error) *error = "no file name";
    return nullptr;
  }
  ScriptEngine engine;
  ClipPtr clip = engine.EvaluateFile(path, error);
  if (!clip) return nullptr;
  return std::make_unique<ClipAviFile>(std::move(clip));
}

std::unique_ptr<AviFile> OpenMediaFile(const char* path, std::string* error) {
  if (!path) {
    if (error) *error = "no file name";
    return nullptr;
  }
  ClipPtr clip = OpenMediaClip(path, MediaSourceOptions{}, error);
  if (!clip) return nullptr;
  return std::make_unique<ClipAviFile>(std::move(clip));
}
