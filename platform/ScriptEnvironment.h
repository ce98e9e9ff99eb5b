#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/MediaSource.h"
#include "platform/ScriptValue.h"

// The state of one evaluation: variables (names ignore case, `last` among them), the
// scripts being evaluated (for relative paths and to stop import cycles) and the options of
// the media sources that scripts open.
class ScriptEnvironment {
 public:
  explicit ScriptEnvironment(MediaSourceOptions options = {});

  // Null when the variable is not defined.
  const ScriptValue* Find(const std::string& name) const;
  void Set(const std::string& name, ScriptValue value);
  // The clip in `last`, or null.
  ClipPtr LastClip() const;

  // Evaluates a script file in this environment: its variables stay defined afterwards, as
  // an imported script's do. `caller` names the function in open errors ("Import"), `at`
  // (when given) is where it was called.
  ScriptValue EvaluateFile(const std::string& path, const std::string& caller, const SourceLocation* at = nullptr);
  ScriptValue EvaluateText(const std::string& text, const std::string& fileName);

  // A path named in a script: a relative one is taken from the working directory when it
  // exists there, else from the folder of the script being evaluated.
  std::string ResolvePath(const std::string& path) const;

  const MediaSourceOptions& MediaOptions() const { return mediaOptions; }

  // Bytes of script text parsed so far, imported scripts included as often as they were
  // imported: what the evaluation's transient syntax trees grow with.
  size_t ParsedBytes() const { return parsedBytes; }

  // Set by `return`; the script body stops at it.
  bool returning = false;

 private:
  static std::string Key(const std::string& name);

  MediaSourceOptions mediaOptions;
  std::map<std::string, ScriptValue> variables;
  std::vector<std::string> openScripts;  // canonical paths, outermost first
  std::vector<std::string> scriptFolders;
  size_t parsedBytes = 0;
};

// Deepest chain of scripts importing scripts.
constexpr int kMaxImportDepth = 16;
