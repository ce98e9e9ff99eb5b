// vantrel-score: compares detected commercial breaks with the true ones.
//
//   vantrel-score --truth FILE --frames N (--result result.txt | --comskip rec.txt) [--name TEXT]
//
// Both files list breaks as 0-based, inclusive frame ranges ("first - last", as result.txt);
// a Comskip frame list ("first<TAB>last", 1-based) is converted, and its 2-frame entry at the
// very end of the recording, which is no break, is dropped. Prints one line:
//   NAME  precision recall F1  breaks found/true  median and worst boundary error in frames
// Frame-level scores count the frames marked commercial in both lists.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decision/CommercialIntervals.h"
#include "tools/common/ToolOptions.h"

namespace {

using Intervals = std::vector<std::pair<int, int>>;

bool ReadDashList(const std::string& path, Intervals& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    int a = 0, b = 0;
    if (std::sscanf(line.c_str(), " %d - %d", &a, &b) == 2 && b >= a) out.emplace_back(a, b);
  }
  return true;
}

bool ReadComskip(const std::string& path, int frames, Intervals& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    int a = 0, b = 0;
    if (line.find("FILE PROCESSING") != std::string::npos) continue;
    if (std::sscanf(line.c_str(), " %d %d", &a, &b) == 2 && b >= a) {
      if (b - a <= 2 && b >= frames - 2) continue;  // the end marker
      out.emplace_back(a - 1, b - 1);
    }
  }
  return true;
}

const char kUsage[] = "usage: vantrel-score --truth FILE --frames N (--result FILE | --comskip FILE) [--name TEXT]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr ToolOption kOptions[] = {
      {"--truth", nullptr, OptionKind::Text},
      {"--result", nullptr, OptionKind::Text},
      {"--comskip", nullptr, OptionKind::Text},
      {"--frames", nullptr, OptionKind::Number, "value", 0, INT32_MAX},
      {"--name", nullptr, OptionKind::Text},
  };
  ToolArguments arguments;
  std::string badValue;
  const ArgumentsOutcome outcome =
      ParseToolArguments(argc, argv, kOptions, {.help = false, .positionals = false}, &arguments, &badValue);
  if (const int status = ExitStatusOf(outcome, "vantrel-score", kUsage, badValue); status >= 0) return status;
  const std::string truthPath = arguments.Text("--truth"), resultPath = arguments.Text("--result"),
                    comskipPath = arguments.Text("--comskip"), name = arguments.Text("--name", "recording");
  const int frames = int(arguments.Number("--frames", -1));
  if (truthPath.empty() || frames < 0 || resultPath.empty() == comskipPath.empty()) return Usage();
  Intervals truth, found;
  if (!ReadDashList(truthPath, truth)) {
    std::fprintf(stderr, "vantrel-score: cannot read '%s'\n", truthPath.c_str());
    return 1;
  }
  // A missing result file means nothing was found (the detector may have ended early).
  if (!resultPath.empty()) ReadDashList(resultPath, found);
  else ReadComskip(comskipPath, frames, found);

  const FrameCounts counts = ScoreIntervals(found, truth, frames);

  // Boundary errors: each true break is matched with the found interval overlapping it most.
  std::vector<int> errors;
  int matched = 0;
  for (auto [a, b] : truth) {
    int best = -1, bestOverlap = 0;
    for (size_t k = 0; k < found.size(); ++k) {
      int o = std::min(b, found[k].second) - std::max(a, found[k].first) + 1;
      if (o > bestOverlap) bestOverlap = o, best = int(k);
    }
    if (best < 0) continue;
    ++matched;
    errors.push_back(std::abs(found[size_t(best)].first - a));
    errors.push_back(std::abs(found[size_t(best)].second - b));
  }
  std::sort(errors.begin(), errors.end());
  std::string median = errors.empty() ? "-" : std::to_string(errors[errors.size() / 2]);
  std::string worst = errors.empty() ? "-" : std::to_string(errors.back());
  std::printf("%-28s P %.3f  R %.3f  F1 %.3f  breaks %d/%zu (found %zu)  boundary median %s worst %s\n", name.c_str(),
              counts.Precision(), counts.Recall(), counts.F1(), matched, truth.size(), found.size(), median.c_str(),
              worst.c_str());
  // Machine-readable line for totals.
  std::printf("#score %ld %ld %ld %zu", counts.truePositive, counts.truth, counts.found, truth.size());
  for (int e : errors) std::printf(" %d", e);
  std::printf("\n");
  return 0;
}
