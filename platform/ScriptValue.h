#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "platform/Clip.h"

// A value of the script language: nothing (a call without a result), a clip, an int, a
// float, a bool or a string.
enum class ValueKind { Void, Clip, Int, Float, Bool, String };

class ScriptValue {
 public:
  ScriptValue() = default;
  ScriptValue(ClipPtr clip) : data(std::move(clip)) {}
  ScriptValue(int value) : data(value) {}
  ScriptValue(double value) : data(value) {}
  ScriptValue(bool value) : data(value) {}
  ScriptValue(std::string value) : data(std::move(value)) {}
  ScriptValue(const char* value) : data(std::string(value)) {}

  ValueKind Kind() const { return static_cast<ValueKind>(data.index()); }
  bool IsVoid() const { return Kind() == ValueKind::Void; }
  bool IsClip() const { return Kind() == ValueKind::Clip; }
  bool IsNumber() const { return Kind() == ValueKind::Int || Kind() == ValueKind::Float; }

  const ClipPtr& AsClip() const { return std::get<ClipPtr>(data); }
  int AsInt() const { return std::get<int>(data); }
  // Ints widen to float wherever a float is expected.
  double AsFloat() const { return Kind() == ValueKind::Int ? double(AsInt()) : std::get<double>(data); }
  bool AsBool() const { return std::get<bool>(data); }
  const std::string& AsString() const { return std::get<std::string>(data); }

 private:
  std::variant<std::monostate, ClipPtr, int, double, bool, std::string> data;
};

// The type name used in signatures and messages ("clip", "int", ...).
inline const char* ValueKindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Void: return "nothing";
    case ValueKind::Clip: return "clip";
    case ValueKind::Int: return "int";
    case ValueKind::Float: return "float";
    case ValueKind::Bool: return "bool";
    case ValueKind::String: return "string";
  }
  return "?";
}

// Where a piece of script text stands: file as named when opened, 1-based line and column.
struct SourceLocation {
  std::string file;
  int line = 0;
  int column = 0;
};

// An evaluation error. It stays inside the engine: the engine's entry points turn it into
// an error text.
struct ScriptError {
  std::string message;  // complete, with its location
};

// "message (file, line L, column C)".
inline std::string LocatedMessage(const std::string& message, const SourceLocation& where) {
  return message + " (" + where.file + ", line " + std::to_string(where.line) + ", column " +
         std::to_string(where.column) + ")";
}
