#pragma once
#include <string>
#include <vector>

#include "platform/ScriptEnvironment.h"
#include "platform/ScriptValue.h"

// An argument as written in a call: positional (empty name) or named.
struct CallArgument {
  std::string name;
  ScriptValue value;
};

// One parameter of a function's signature, "name:type" or "name:type:opt".
struct ScriptParameter {
  std::string name;
  ValueKind kind = ValueKind::Int;
  bool optional = false;
};

// A call whose arguments matched the signature: one slot per parameter, Void when an
// optional parameter was not given. Int arguments of float parameters arrive as floats.
class FunctionCall {
 public:
  FunctionCall(ScriptEnvironment& env, const SourceLocation& where, const char* name,
               const std::vector<ScriptParameter>& parameters, std::vector<ScriptValue> values)
      : env(env), where(where), name(name), parameters(parameters), values(std::move(values)) {}

  bool Has(const char* parameter) const { return !Get(parameter).IsVoid(); }
  const ScriptValue& Get(const char* parameter) const;
  ClipPtr Clip(const char* parameter) const { return Get(parameter).AsClip(); }
  int Int(const char* parameter, int fallback) const { return Has(parameter) ? Get(parameter).AsInt() : fallback; }
  double Float(const char* parameter, double fallback) const {
    return Has(parameter) ? Get(parameter).AsFloat() : fallback;
  }
  bool Bool(const char* parameter, bool fallback) const { return Has(parameter) ? Get(parameter).AsBool() : fallback; }
  std::string String(const char* parameter, const std::string& fallback = {}) const {
    return Has(parameter) ? Get(parameter).AsString() : fallback;
  }

  // Throws "Name: message (file, line, column)".
  [[noreturn]] void Fail(const std::string& message) const;

  ScriptEnvironment& env;
  const SourceLocation& where;
  const char* name;

 private:
  const std::vector<ScriptParameter>& parameters;
  std::vector<ScriptValue> values;
};

using ScriptFunctionImpl = ScriptValue (*)(FunctionCall& call);

// An entry of the function table.
struct ScriptFunction {
  const char* name;
  const char* signature;  // "clip:clip;first_frame:int;last_frame:int:opt"
  ScriptFunctionImpl impl;
};

// Calls the function of that name (ignoring case) with the arguments, after matching them
// against its signature. A function whose first parameter is a required clip receives
// `last` when the call does not start with a clip.
ScriptValue CallScriptFunction(ScriptEnvironment& env, const std::string& name, std::vector<CallArgument> arguments,
                               const SourceLocation& where);
bool IsScriptFunction(const std::string& name);
