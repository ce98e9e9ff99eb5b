#include "platform/Script.h"

#include "platform/ScriptEnvironment.h"

namespace {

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

}  // namespace

ScriptEngine::ScriptEngine(MediaSourceOptions options) : env(std::make_unique<ScriptEnvironment>(options)) {}
ScriptEngine::~ScriptEngine() = default;

size_t ScriptEngine::ParsedBytes() const { return env->ParsedBytes(); }

void ScriptEngine::SetClip(const std::string& name, ClipPtr clip) { env->Set(name, std::move(clip)); }

ClipPtr ScriptEngine::EvaluateFile(const std::string& path, std::string* error) {
  return ScriptClip(path, error, [&] { return env->EvaluateFile(path, "Script"); });
}

ClipPtr ScriptEngine::EvaluateText(const std::string& text, const std::string& fileName, std::string* error) {
  return ScriptClip(fileName, error, [&] { return env->EvaluateText(text, fileName); });
}
