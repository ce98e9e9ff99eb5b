#include "tools/vantrel-train/FeatureExtraction.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/Pipeline.h"
#include "core/RecordingAnalyzer.h"
#include "logo/ShotClassification.h"

bool ReadIntervals(const std::string& path, std::vector<std::pair<int, int>>& intervals, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read '" + path + "'";
    return false;
  }
  intervals.clear();
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    int first = 0, last = 0;
    char tail = 0;
    if (std::sscanf(line.c_str(), " %d - %d %c", &first, &last, &tail) != 2 || first < 0 || last < first) {
      *error = path + ": line " + std::to_string(lineNo) + ": expected \"first - last\"";
      return false;
    }
    intervals.emplace_back(first, last);
  }
  return true;
}

static int Overlap(int first, int last, const std::vector<std::pair<int, int>>& breaks) {
  int total = 0;
  for (auto [a, b] : breaks) {
    int lo = std::max(a, first), hi = std::min(b, last);
    if (hi >= lo) total += hi - lo + 1;
  }
  return total;
}

bool ExtractFeatures(const std::string& recording, const std::vector<std::pair<int, int>>& breaks,
                     RecordingFeatures& out, std::string* error) {
  auto analyzer = std::make_unique<RecordingAnalyzer>();
  RecordingAnalyzer& a = *analyzer;
  int code = a.video.Open(recording.c_str(), true, true);
  if (code != 0) {
    char text[512] = {};
    a.video.GetErrorText(code, text, sizeof text - 1);
    std::string detail = a.video.GetOpenErrorDetail();
    *error = (detail.empty() ? "" : detail + ": ") + text;
    return false;
  }
  // The same stages as a run of the program; the classification at its end has no voters
  // here and is ignored.
  RunPipeline(a);
  BuildFeatureVectors(a.logoClassifier, a.shots, a.borderClasses, a.kmeanLogoConfidence);

  out = {};
  out.logoPresent = a.logoPresent;
  out.frameCount = a.Source().GetFrameCount();
  out.breaks = breaks;
  const auto& vectors = a.logoClassifier.featureVectors;
  for (size_t i = 0; i < a.shots.size() && i < vectors.size(); ++i) {
    const ShotRecord& s = a.shots[i];
    ShotFeatures f;
    f.position = s.position;
    f.length = s.length;
    f.commercial = s.length > 0 && 2 * Overlap(s.position, s.position + s.length - 1, breaks) > s.length;
    f.features = vectors[i];
    out.shots.push_back(f);
  }
  a.logoClassifier.featureVectors.clear();
  a.video.Close();
  return true;
}

std::string FormatFeatures(const RecordingFeatures& rf) {
  std::ostringstream out;
  out << "vantrel-features 2\nlogo " << (rf.logoPresent ? 1 : 0) << "\nframes " << rf.frameCount << "\nbreaks "
      << rf.breaks.size();
  for (auto [first, last] : rf.breaks) out << ' ' << first << ' ' << last;
  out << "\nshots " << rf.shots.size() << "\n";
  char number[40];
  for (const auto& s : rf.shots) {
    out << s.position << ' ' << s.length << ' ' << (s.commercial ? 1 : 0);
    for (double v : s.features) {
      std::snprintf(number, sizeof number, " %.17g", v);
      out << number;
    }
    out << '\n';
  }
  return out.str();
}

bool ReadFeatures(const std::string& path, RecordingFeatures& rf, std::string* error) {
  std::ifstream in(path);
  std::string magic;
  int version = 0;
  size_t count = 0;
  std::string key1, key2, key3;
  int logo = 0;
  const std::string notOurs = "'" + path + "' is not a feature file of vantrel-train";
  if (!in || !(in >> magic >> version) || magic != "vantrel-features" || (version != 1 && version != 2) ||
      !(in >> key1 >> logo >> key2 >> rf.frameCount) || key1 != "logo" || key2 != "frames") {
    *error = notOurs;
    return false;
  }
  rf.breaks.clear();
  if (version >= 2) {
    size_t breaks = 0;
    if (!(in >> key3 >> breaks) || key3 != "breaks" || breaks > 100000) {
      *error = notOurs;
      return false;
    }
    for (size_t i = 0; i < breaks; ++i) {
      int first = 0, last = 0;
      if (!(in >> first >> last) || first < 0 || last < first) {
        *error = path + ": break " + std::to_string(i) + " is not \"first last\"";
        return false;
      }
      rf.breaks.emplace_back(first, last);
    }
  }
  if (!(in >> key3 >> count) || key3 != "shots" || count > 10000000) {
    *error = notOurs;
    return false;
  }
  rf.logoPresent = logo != 0;
  rf.shots.clear();
  for (size_t i = 0; i < count; ++i) {
    ShotFeatures s;
    int label = 0;
    if (!(in >> s.position >> s.length >> label)) {
      *error = path + ": shot " + std::to_string(i) + " is incomplete";
      return false;
    }
    s.commercial = label != 0;
    for (double& v : s.features) {
      std::string token;
      if (!(in >> token)) {
        *error = path + ": shot " + std::to_string(i) + " is incomplete";
        return false;
      }
      v = std::strtod(token.c_str(), nullptr);  // also reads "nan" and "inf"
    }
    rf.shots.push_back(s);
  }
  if (version == 1) {
    for (const auto& s : rf.shots) {
      if (!s.commercial || s.length <= 0) continue;
      int last = s.position + s.length - 1;
      if (!rf.breaks.empty() && rf.breaks.back().second + 1 == s.position) rf.breaks.back().second = last;
      else rf.breaks.emplace_back(s.position, last);
    }
  }
  return true;
}
