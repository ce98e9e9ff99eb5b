#include "platform/ScriptEnvironment.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ScriptAst.h"
#include "platform/ScriptParser.h"

namespace fs = std::filesystem;

ScriptEnvironment::ScriptEnvironment(MediaSourceOptions options) : mediaOptions(options) {}

std::string ScriptEnvironment::Key(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

const ScriptValue* ScriptEnvironment::Find(const std::string& name) const {
  auto it = variables.find(Key(name));
  return it == variables.end() ? nullptr : &it->second;
}

void ScriptEnvironment::Set(const std::string& name, ScriptValue value) { variables[Key(name)] = std::move(value); }

ClipPtr ScriptEnvironment::LastClip() const {
  const ScriptValue* last = Find("last");
  return last && last->IsClip() ? last->AsClip() : nullptr;
}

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

// Keeps the script on the stack of open scripts while it is evaluated.
class OpenScriptGuard {
 public:
  OpenScriptGuard(std::vector<std::string>& scripts, std::vector<std::string>& folders, std::string canonical,
                  std::string folder)
      : scripts(scripts), folders(folders) {
    scripts.push_back(std::move(canonical));
    folders.push_back(std::move(folder));
  }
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
  if (in.bad()) {
    reason = "read error";
    return false;
  }
  text = out.str();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // UTF-8 byte order mark
  return true;
}

}  // namespace

ScriptValue ScriptEnvironment::EvaluateFile(const std::string& path, const std::string& caller,
                                            const SourceLocation* at) {
  auto fail = [&](const std::string& message) {
    throw ScriptError{at ? LocatedMessage(caller + ": " + message, *at) : caller + ": " + message};
  };
  std::string resolved = ResolvePath(path);
  std::error_code ec;
  fs::path canonicalPath = fs::weakly_canonical(fs::absolute(resolved, ec), ec);
  std::string canonical = canonicalPath.string();
  if (std::find(openScripts.begin(), openScripts.end(), canonical) != openScripts.end())
    fail("'" + resolved + "' imports itself (an import cycle)");
  if (int(openScripts.size()) >= kMaxImportDepth)
    fail("scripts import each other more than " + std::to_string(kMaxImportDepth) + " levels deep at '" +
         resolved + "'");
  std::string text, reason;
  if (!ReadWholeFile(resolved, text, reason)) fail("cannot open '" + resolved + "': " + reason);

  OpenScriptGuard guard(openScripts, scriptFolders, canonical, fs::path(resolved).parent_path().string());
  return EvaluateText(text, resolved);
}

ScriptValue ScriptEnvironment::EvaluateText(const std::string& text, const std::string& fileName) {
  parsedBytes += text.size();
  std::unique_ptr<ScriptBodyNode> body = ParseScript(text, fileName);
  ScriptValue value = body->Evaluate(*this);
  returning = false;
  return value;
}
