#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/Clip.h"
#include "platform/MediaSource.h"

class ScriptEnvironment;

// The frame server's script engine: evaluates a script of the AviSynth language to the clip
// it returns. Supported: the values clip, int, float, bool and string; variables and the
// implicit `last`; calls with positional and named arguments and in dot form; the
// operators of arithmetic, comparison and logic, and `+` joining clips; Import, the media
// sources, BlankClip, Trim and Subtitle (the function table in ScriptFunctions.cpp).
// Failures come back as one line naming the function, the file, the line and the column:
// "Trim: invalid arguments: first frame -1 is negative (Result.avs, line 4, column 41)".
class ScriptEngine {
 public:
  explicit ScriptEngine(MediaSourceOptions options = {});
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // Defines a clip variable before evaluation (a test's or a tool's own clip).
  void SetClip(const std::string& name, ClipPtr clip);

  // The script's clip, or null with the error text.
  ClipPtr EvaluateFile(const std::string& path, std::string* error);
  ClipPtr EvaluateText(const std::string& text, const std::string& fileName, std::string* error);

  // Bytes of script text the evaluations parsed, imports included each time.
  size_t ParsedBytes() const;

 private:
  std::unique_ptr<ScriptEnvironment> env;
};

// A script this process wrote and evaluates from memory: every later EvaluateFile of exactly
// `path` in this process evaluates `text` instead of reading the file, so that another
// program rewriting the file meanwhile cannot change what this run opens.
void PinScriptText(const std::string& path, std::string text);

// The files that scripts of this process read (scripts, imports, recordings), as their
// script named them after resolving, each once, sorted.
std::vector<std::string> ScriptFilesRead();
// Adds a file to that list; the script functions call it for each file they open.
void NoteScriptFileRead(const std::string& path);

// AVISource reads AVI files through the video library, which sits above this layer and
// installs its reader here when the program starts (videolib/tzAviSourceClip.cpp). Null with
// *error when the file cannot be opened or read as a clip.
using AviClipOpener = ClipPtr (*)(const std::string& path, std::string* error);
void InstallAviClipOpener(AviClipOpener opener);
// The installed reader, or null in a program without the video library.
AviClipOpener InstalledAviClipOpener();
