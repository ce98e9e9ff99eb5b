/*
 * Holds the variables of a script run, evaluates files and texts against them, and takes over an
 * earlier evaluation of a file when the variables it read have the same values again. While files
 * are open, Find and Set report names to every Evaluation on the recording stack, so the record of
 * a file also covers its imports. EvaluateFile tries those records first; otherwise it reads,
 * parses and runs the file and keeps a new record. The stacks of open scripts and their folders
 * serve to detect cycles, limit the depth and resolve relative names.
 */
#include "platform/ScriptEnvironment.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "platform/ScriptAst.h"
#include "platform/ScriptParser.h"

namespace fs = std::filesystem;

// One evaluation of a script file: the variables it read before assigning them, with the
// value each held then (none: not defined), and what it left behind.
struct ScriptEnvironment::Evaluation {
  // These are the file's inputs. A name the file assigned before reading it is left out, because
  // its value does not depend on the state before the import.
  std::vector<std::pair<std::string, std::optional<ScriptValue>>> reads;
  std::set<std::string> readNames;
  std::set<std::string> assigned;
  std::vector<std::pair<std::string, ScriptValue>> results;  // final values of `assigned`
  ScriptValue value;
  // A file without imports has 1, and a file that imports it has 2.
  int levels = 1;  // the file and the longest chain of imports below it
};

namespace {

// Two values are the same when using either gives the same result: clips by identity.
bool SameValue(const ScriptValue& a, const ScriptValue& b) {
  if (a.Kind() != b.Kind()) return false;
  switch (a.Kind()) {
    case ValueKind::Void: return true;
    case ValueKind::Clip: return a.AsClip() == b.AsClip();
    case ValueKind::Int: return a.AsInt() == b.AsInt();
    // Compared by bits, because 0.0 and -0.0 are equal under == yet can lead to different results,
    // and a NaN would not even equal itself.
    case ValueKind::Float: return std::bit_cast<uint64_t>(a.AsFloat()) == std::bit_cast<uint64_t>(b.AsFloat());
    case ValueKind::Bool: return a.AsBool() == b.AsBool();
    case ValueKind::String: return a.AsString() == b.AsString();
  }
  return false;
}

// Evaluations kept per script file: enough for a file imported in a few different states.
constexpr size_t kEvaluationsKeptPerFile = 4;

}  // namespace

ScriptEnvironment::ScriptEnvironment(MediaSourceOptions options) : mediaOptions(options) {}
ScriptEnvironment::~ScriptEnvironment() = default;

std::string ScriptEnvironment::Key(const std::string& name) {
  std::string key = name;
  // Names ignore case, so "Last" and "last" are one variable. The cast is needed because tolower
  // is undefined for negative char values.
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

const ScriptValue* ScriptEnvironment::Find(const std::string& name) const {
  std::string key = Key(name);
  // Noted even when the name is not defined, since a later definition could change what the script
  // does.
  if (!recording.empty()) NoteRead(key);
  auto it = variables.find(key);
  return it == variables.end() ? nullptr : &it->second;
}

void ScriptEnvironment::Set(const std::string& name, ScriptValue value) {
  std::string key = Key(name);
  if (!recording.empty()) NoteAssigned(key);
  variables[key] = std::move(value);
}

// Each open record decides for itself. If a file assigns x and then imports another that reads x,
// the read is an input of the import but not of the importing file.
void ScriptEnvironment::NoteRead(const std::string& key) const {
  auto it = variables.find(key);
  for (Evaluation* e : recording) {
    if (e->assigned.count(key) || !e->readNames.insert(key).second) continue;
    e->reads.emplace_back(key, it == variables.end() ? std::nullopt : std::optional<ScriptValue>(it->second));
  }
}

void ScriptEnvironment::NoteAssigned(const std::string& key) {
  for (Evaluation* e : recording) e->assigned.insert(key);
}

// A record fits when each name it read now has the value it had then, or is still undefined if it
// was undefined. A file that read no variables fits in any state. The file's text is not compared.
const ScriptEnvironment::Evaluation* ScriptEnvironment::Reusable(const std::string& file) const {
  auto found = evaluations.find(file);
  if (found == evaluations.end()) return nullptr;
  for (const std::unique_ptr<Evaluation>& e : found->second) {
    bool same = std::all_of(e->reads.begin(), e->reads.end(), [&](const auto& read) {
      auto it = variables.find(read.first);
      if (it == variables.end()) return !read.second.has_value();
      return read.second.has_value() && SameValue(it->second, *read.second);
    });
    if (same) return e.get();
  }
  return nullptr;
}

// Takes over an earlier evaluation: the scripts that are open read what it read and assign
// what it assigned.
void ScriptEnvironment::Reuse(const Evaluation& done) {
  if (!recording.empty())
    for (const auto& read : done.reads) NoteRead(read.first);
  for (const auto& [key, value] : done.results) Set(key, value);
}

ClipPtr ScriptEnvironment::LastClip() const {
  const ScriptValue* last = Find("last");
  return last && last->IsClip() ? last->AsClip() : nullptr;
}

// The path as written wins when it exists; next comes the folder of the innermost open script. A
// script in "jobs" that names "a.avi" thus gets "jobs/a.avi" only if "a.avi" itself is not there.
// When neither exists the path returns unchanged, so messages show the script's own spelling.
std::string ScriptEnvironment::ResolvePath(const std::string& path) const {
  fs::path p(path);
  if (path.empty() || p.is_absolute() || scriptFolders.empty() || scriptFolders.back().empty()) return path;
  std::error_code ec;
  if (fs::exists(p, ec)) return path;
  fs::path beside = fs::path(scriptFolders.back()) / p;
  if (fs::exists(beside, ec)) return beside.string();
  return path;
}

namespace {

// Keeps an evaluation on the stack of those that note reads and assignments.
template <typename Evaluation>
class RecordingGuard {
 public:
  RecordingGuard(std::vector<Evaluation*>& stack, Evaluation* e) : stack(stack) { stack.push_back(e); }
  // Runs on an exception too, so the stack keeps no pointer to a record that is about to be
  // destroyed.
  ~RecordingGuard() { stack.pop_back(); }
  RecordingGuard(const RecordingGuard&) = delete;
  RecordingGuard& operator=(const RecordingGuard&) = delete;

 private:
  std::vector<Evaluation*>& stack;
};

// Keeps the script on the stack of open scripts while it is evaluated.
class OpenScriptGuard {
 public:
  OpenScriptGuard(std::vector<std::string>& scripts, std::vector<std::string>& folders, std::string canonical,
                  std::string folder)
      : scripts(scripts), folders(folders) {
    scripts.push_back(std::move(canonical));
    folders.push_back(std::move(folder));
  }
  // Both stacks shrink together, so the last folder always belongs to the last open script.
  ~OpenScriptGuard() {
    scripts.pop_back();
    folders.pop_back();
  }
  OpenScriptGuard(const OpenScriptGuard&) = delete;
  OpenScriptGuard& operator=(const OpenScriptGuard&) = delete;

 private:
  std::vector<std::string>& scripts;
  std::vector<std::string>& folders;
};

constexpr uintmax_t kMaxScriptBytes = uintmax_t(16) << 20;

bool ReadWholeFile(const std::string& path, std::string& text, std::string& reason) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    reason = "it is a folder";
    return false;
  }
  // Devices and pipes could deliver text without end; scripts are plain files of text.
  if (fs::exists(path, ec) && !fs::is_regular_file(path, ec)) {
    reason = "it is not a plain file";
    return false;
  }
  // A missing file skips this test and fails at the open below, where errno supplies the reason.
  if (fs::exists(path, ec) && fs::file_size(path, ec) > kMaxScriptBytes) {
    reason = "it is larger than " + std::to_string(kMaxScriptBytes >> 20) + " MB, too large for a script";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = std::strerror(errno);
    return false;
  }
  std::ostringstream out;
  out << in.rdbuf();
  // Only the input is checked: an empty file makes the insertion set the fail bit of out, yet it
  // is a valid empty script.
  if (in.bad()) {
    reason = "read error";
    return false;
  }
  text = out.str();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // UTF-8 byte order mark
  return true;
}

}  // namespace

// The location is optional: without it the message carries just the caller's name. A failure
// throws before a record is kept, so only completed evaluations can be taken over.
ScriptValue ScriptEnvironment::EvaluateFile(const std::string& path, const std::string& caller,
                                            const SourceLocation* at) {
  auto fail = [&](const std::string& message) {
    throw ScriptError{at ? LocatedMessage(caller + ": " + message, *at) : caller + ": " + message};
  };
  std::string resolved = ResolvePath(path);
  std::error_code ec;
  // Resolves links and dots so that different spellings of one file are recognised as the same;
  // the weak form also accepts a path that does not exist.
  fs::path canonicalPath = fs::weakly_canonical(fs::absolute(resolved, ec), ec);
  std::string canonical = canonicalPath.string();
  // Only scripts still open count, so importing one file twice in a row is allowed.
  if (std::find(openScripts.begin(), openScripts.end(), canonical) != openScripts.end())
    fail("'" + resolved + "' imports itself (an import cycle)");
  if (int(openScripts.size()) >= kMaxImportDepth)
    fail("scripts import each other more than " + std::to_string(kMaxImportDepth) + " levels deep at '" +
         resolved + "'");
  std::string folder = fs::path(resolved).parent_path().string();
  // The folder is part of the key because relative names inside the script are resolved against
  // it, and one file can be reached through different folders.
  const std::string file = canonical + '\n' + folder;
  // Taken over only where its imports stay within the depth limit, as they would again.
  const Evaluation* done = Reusable(file);
  // With 3 scripts open, a record of 2 levels would reach depth 5, which must not exceed the
  // limit.
  if (done && int(openScripts.size()) + done->levels <= kMaxImportDepth) {
    if (!recording.empty()) recording.back()->levels = std::max(recording.back()->levels, done->levels + 1);
    Reuse(*done);
    return done->value;
  }
  // Files taken over have returned above, so only real evaluations use up this allowance.
  if (++evaluationCount > kMaxScriptEvaluations)
    fail("more than " + std::to_string(kMaxScriptEvaluations) + " script files evaluated in one run, at '" +
         resolved + "'");
  std::string text, reason;
  if (!ReadWholeFile(resolved, text, reason)) fail("cannot open '" + resolved + "': " + reason);

  auto evaluation = std::make_unique<Evaluation>();
  {
    // The inner block ends both guards before the levels are passed on below; until then
    // recording.back() would be this file's own record instead of its importer's.
    OpenScriptGuard guard(openScripts, scriptFolders, canonical, folder);
    RecordingGuard noting(recording, evaluation.get());
    evaluation->value = EvaluateText(text, resolved);
  }
  // Only the final values are kept, as a later script cannot see the ones in between. Each of
  // these names came through Set, so at() finds it.
  for (const std::string& key : evaluation->assigned) evaluation->results.emplace_back(key, variables.at(key));
  if (!recording.empty()) recording.back()->levels = std::max(recording.back()->levels, evaluation->levels + 1);
  // Copied first, because the record may be moved into the cache below.
  ScriptValue value = evaluation->value;
  std::vector<std::unique_ptr<Evaluation>>& kept = evaluations[file];
  // Once the list is full, the earliest records stay and new ones are dropped.
  if (kept.size() < kEvaluationsKeptPerFile) kept.push_back(std::move(evaluation));
  return value;
}

ScriptValue ScriptEnvironment::EvaluateText(const std::string& text, const std::string& fileName) {
  // Counted before parsing, so a text that fails to parse is included.
  parsedBytes += text.size();
  std::unique_ptr<ScriptBodyNode> body = ParseScript(text, fileName);
  ScriptValue value = body->Evaluate(*this);
  // Cleared once the body is done, so that an imported script's return does not also end the
  // script that imported it.
  returning = false;
  return value;
}
