#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/MediaSource.h"
#include "platform/ScriptValue.h"

// The state of one evaluation: variables (names ignore case, `last` among them), the
// scripts being evaluated (for relative paths and to stop import cycles), what evaluating
// each script file gave (so that a file imported again is not evaluated again) and the
// options of the media sources that scripts open.
class ScriptEnvironment {
 public:
  explicit ScriptEnvironment(MediaSourceOptions options = {});
  ~ScriptEnvironment();
  ScriptEnvironment(const ScriptEnvironment&) = delete;
  ScriptEnvironment& operator=(const ScriptEnvironment&) = delete;

  // Null when the variable is not defined.
  const ScriptValue* Find(const std::string& name) const;
  void Set(const std::string& name, ScriptValue value);
  // The clip in `last`, or null.
  ClipPtr LastClip() const;

  // Evaluates a script file in this environment: its variables stay defined afterwards, as
  // an imported script's do. `caller` names the function in open errors ("Import"), `at`
  // (when given) is where it was called.
  //
  // A file evaluated before is not evaluated again when every variable it read before
  // assigning it (`last` included) still holds the value it read then: the value and the
  // assignments of that evaluation are taken over, which is what evaluating it again would
  // give. Files that do need evaluating again count against kMaxScriptEvaluations, so that
  // imports fanning out cannot run for hours.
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
  struct Evaluation;
  static std::string Key(const std::string& name);
  // What a script under evaluation reads and assigns (keys of `variables`).
  void NoteRead(const std::string& key) const;
  void NoteAssigned(const std::string& key);
  const Evaluation* Reusable(const std::string& file) const;
  void Reuse(const Evaluation& done);

  MediaSourceOptions mediaOptions;
  std::map<std::string, ScriptValue> variables;
  std::vector<std::string> openScripts;  // canonical paths, outermost first
  std::vector<std::string> scriptFolders;
  // Per script file (its canonical path and the folder it was found in), its evaluations.
  std::map<std::string, std::vector<std::unique_ptr<Evaluation>>> evaluations;
  // The evaluations of the open scripts, innermost last; they note reads and assignments.
  mutable std::vector<Evaluation*> recording;
  int evaluationCount = 0;
  size_t parsedBytes = 0;
};

// Deepest chain of scripts importing scripts.
constexpr int kMaxImportDepth = 16;
// Most script files evaluated in one run (files taken over from an earlier evaluation of
// the same file do not count).
constexpr int kMaxScriptEvaluations = 1000;
