/*
 * Turns scripts into clips for callers that want null and a one-line reason instead of an
 * exception. EvaluateFile looks for a pinned text first; without one it notes the file as read and
 * hands it to ScriptEnvironment. Both routes end in ScriptClip, which sorts the outcome. The
 * pinned texts and the list of files read belong to the process rather than to an engine and are
 * reached under one mutex.
 */
#include "platform/Script.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "platform/ScriptEnvironment.h"

namespace {

// Returns the clip, or null with a text when the value is void or of another kind. ScriptError and
// bad_alloc stop here; other exception types pass through to the caller.
template <typename Evaluate>
ClipPtr ScriptClip(const std::string& fileName, std::string* error, Evaluate evaluate) {
  try {
    ScriptValue value = evaluate();
    if (value.IsClip()) return value.AsClip();
    if (error)
      *error = value.IsVoid() ? "Script: '" + fileName + "' returns no clip"
                              : "Script: '" + fileName + "' returns " + ValueKindName(value.Kind()) + ", not a clip";
  } catch (const ScriptError& e) {
    if (error) *error = e.message;
  } catch (const std::bad_alloc&) {
    if (error) *error = "Script: out of memory while evaluating '" + fileName + "'";
  }
  return nullptr;
}

// What PinScriptText and NoteScriptFileRead keep for the process. Worker threads evaluate
// scripts side by side, hence the mutex.
struct ProcessScripts {
  std::mutex mutex;
  std::map<std::string, std::string> pinned;
  std::set<std::string> read;
};
ProcessScripts& Scripts() {
  static ProcessScripts scripts;
  return scripts;
}

// Pinned scripts are found by their absolute path, so that the same relative name in another
// working folder is another file.
std::string PinKey(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // Normalising works on the text alone: "a/../x.avs" and "x.avs" share a key, while a symbolic
  // link and its target keep separate ones.
  return ec ? path : absolute.lexically_normal().string();
}

bool PinnedText(const std::string& path, std::string& text) {
  ProcessScripts& s = Scripts();
  std::lock_guard<std::mutex> hold(s.mutex);
  if (s.pinned.empty()) return false;
  auto it = s.pinned.find(PinKey(path));
  if (it == s.pinned.end()) return false;
  // Copied under the lock, so the caller can evaluate the text after the mutex is released.
  text = it->second;
  return true;
}

// Constant-initialised, so that an installation during static initialisation finds it ready.
std::atomic<AviClipOpener> aviClipOpener{nullptr};

}  // namespace

void InstallAviClipOpener(AviClipOpener opener) { aviClipOpener.store(opener); }
AviClipOpener InstalledAviClipOpener() { return aviClipOpener.load(); }

void PinScriptText(const std::string& path, std::string text) {
  ProcessScripts& s = Scripts();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.pinned[PinKey(path)] = std::move(text);
}

std::vector<std::string> ScriptFilesRead() {
  ProcessScripts& s = Scripts();
  std::lock_guard<std::mutex> hold(s.mutex);
  return std::vector<std::string>(s.read.begin(), s.read.end());
}

void NoteScriptFileRead(const std::string& path) {
  ProcessScripts& s = Scripts();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.read.insert(path);
}

ScriptEngine::ScriptEngine(MediaSourceOptions options) : env(std::make_unique<ScriptEnvironment>(options)) {}
// Defined here because unique_ptr needs the complete ScriptEnvironment to delete it, and the
// header only declares that class.
ScriptEngine::~ScriptEngine() = default;

size_t ScriptEngine::ParsedBytes() const { return env->ParsedBytes(); }

void ScriptEngine::SetClip(const std::string& name, ClipPtr clip) { env->Set(name, std::move(clip)); }

ClipPtr ScriptEngine::EvaluateFile(const std::string& path, std::string* error) {
  std::string pinned;
  // A pinned script is not noted as read, since its file is not opened; the path still names it in
  // messages.
  if (PinnedText(path, pinned)) return EvaluateText(pinned, path, error);
  NoteScriptFileRead(path);
  return ScriptClip(path, error, [&] { return env->EvaluateFile(path, "Script"); });
}

ClipPtr ScriptEngine::EvaluateText(const std::string& text, const std::string& fileName, std::string* error) {
  return ScriptClip(fileName, error, [&] { return env->EvaluateText(text, fileName); });
}
