/*
 * Turns a recording and its known breaks into labelled per-shot feature vectors, and stores and
 * reloads them as versioned text. ExtractFeatures runs the analysis, copies the vectors out of the
 * analyzer and labels each shot by its overlap with the breaks that ReadIntervals parsed.
 * FormatFeatures and ReadFeatures are the two sides of one format: keys are matched by position,
 * so their order must change in both together. ReadFeatures also fills in what older files lack.
 * CuesOf expands the stored runs back into per-frame flags.
 */
#include "tools/vantrel-train/FeatureExtraction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Pipeline.h"
#include "app/SourceScript.h"
#include "core/RecordingAnalyzer.h"
#include "logo/ShotClassification.h"

// A file that opens but holds no intervals succeeds with an empty list. On a malformed line the
// intervals read before it stay in the list, so callers must check the result.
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
    // Blank lines, including a lone carriage return, are skipped after being counted, so the
    // number in an error matches the line in the file.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    int first = 0, last = 0;
    char tail = 0;
    // The final %c catches trailing text: "100 - 250" converts two fields and passes, while "100 -
    // 250 x" converts three and is rejected. The space before %c swallows trailing blanks and a
    // carriage return.
    if (std::sscanf(line.c_str(), " %d - %d %c", &first, &last, &tail) != 2 || first < 0 || last < first) {
      *error = path + ": line " + std::to_string(lineNo) + ": expected \"first - last\"";
      return false;
    }
    intervals.emplace_back(first, last);
  }
  return true;
}

// Counts the frames of first..last that lie in the breaks, all bounds inclusive. For frames 100 to
// 199 and a break 150 to 300, lo is 150 and hi 199, which gives 50; a break that misses the range
// has hi below lo and adds nothing.
static int Overlap(int first, int last, const std::vector<std::pair<int, int>>& breaks) {
  int total = 0;
  for (auto [a, b] : breaks) {
    int lo = std::max(a, first), hi = std::min(b, last);
    if (hi >= lo) total += hi - lo + 1;
  }
  return total;
}

bool ExtractFeatures(const std::string& recording, const std::vector<std::pair<int, int>>& breaks,
                     const std::string& scriptFolder, RecordingFeatures& out, std::string* error) {
  auto analyzer = std::make_unique<RecordingAnalyzer>();
  RecordingAnalyzer& a = *analyzer;
  // Opened as the program opens it, through a source script, so that the audio stage
  // measures the recording's sound as in a run.
  std::error_code failed;
  const std::string path = std::filesystem::absolute(recording, failed).string();
  if (OpenSource(failed ? recording : path, a, &scriptFolder, &recording) != 0) {
    *error = "cannot open '" + recording + "'";
    return false;
  }
  // The same stages as a run of the program; the classification at its end has no voters
  // here and is ignored.
  RunPipeline(a);
  const FrameCues cues = FrameCuesOf(a);
  // Fills a.logoClassifier.featureVectors, which the loop below reads in step with a.shots.
  BuildFeatureVectors(a.logoClassifier, a.shots, a.borderClasses, a.kmeanLogoConfidence, cues);

  out = {};
  out.logoPresent = a.logoPresent;
  out.frameCount = a.Source().GetFrameCount();
  out.breaks = breaks;
  out.framesPerSecond = cues.framesPerSecond;
  // Stored as runs instead of one flag per frame; CuesOf reverses this.
  out.blackRuns = FlagRuns(cues.black);
  out.silentRuns = FlagRuns(cues.silent);
  out.audio = cues.HasAudio();
  const auto& vectors = a.logoClassifier.featureVectors;
  for (size_t i = 0; i < a.shots.size() && i < vectors.size(); ++i) {
    const ShotRecord& s = a.shots[i];
    ShotFeatures f;
    f.position = s.position;
    f.length = s.length;
    // Strictly more than half: a shot of 100 frames with 50 in breaks stays programme, with 51 it
    // is commercial. Doubling the overlap avoids the rounding of length / 2 for odd lengths.
    f.commercial = s.length > 0 && 2 * Overlap(s.position, s.position + s.length - 1, breaks) > s.length;
    f.features = vectors[i];
    out.shots.push_back(f);
  }
  a.logoClassifier.featureVectors.clear();
  a.video.Close();
  return true;
}

FrameCues CuesOf(const RecordingFeatures& rf) {
  FrameCues cues;
  cues.framesPerSecond = rf.framesPerSecond;
  const size_t frames = size_t(std::max(rf.frameCount, 0));
  // Runs are clipped to the recording: with 100 frames, a run 95 to 120 marks 95 to 99. The
  // captured frame count is zero for a negative frameCount, which leaves the flags empty.
  auto mark = [frames](std::vector<uint8_t>& flags, const std::vector<std::pair<int, int>>& runs) {
    flags.assign(frames, 0);
    for (auto [first, last] : runs)
      for (int f = std::max(first, 0); f <= last && size_t(f) < frames; ++f) flags[size_t(f)] = 1;
  };
  mark(cues.black, rf.blackRuns);
  // Without analysed audio the silent flags stay empty, which differs from a full-length row of
  // zeros meaning that no frame was silent.
  if (rf.audio) mark(cues.silent, rf.silentRuns);
  return cues;
}

// The features of the oldest version 3 files: those after them are derived from them.
constexpr size_t kSurroundingFrom = 33;

std::string FormatFeatures(const RecordingFeatures& rf) {
  std::ostringstream out;
  // Each list begins with its own newline, so the text written before it must not end with one.
  auto runs = [&out](const char* key, const std::vector<std::pair<int, int>>& list) {
    out << '\n' << key << ' ' << list.size();
    for (auto [first, last] : list) out << ' ' << first << ' ' << last;
  };
  char number[40];
  std::snprintf(number, sizeof number, "%.17g", rf.framesPerSecond);
  out << "vantrel-features 3\nlogo " << (rf.logoPresent ? 1 : 0) << "\nframes " << rf.frameCount << "\nfps "
      << number;
  runs("breaks", rf.breaks);
  runs("black", rf.blackRuns);
  out << "\naudio " << (rf.audio ? 1 : 0);
  runs("silent", rf.silentRuns);
  out << "\nfeatures " << kFeatureCount << "\nshots " << rf.shots.size() << "\n";
  for (const auto& s : rf.shots) {
    out << s.position << ' ' << s.length << ' ' << (s.commercial ? 1 : 0);
    for (double v : s.features) {
      // Seventeen significant digits let a double survive the trip through text unchanged.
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
  if (!in || !(in >> magic >> version) || magic != "vantrel-features" || version < 1 || version > 3 ||
      !(in >> key1 >> logo >> key2 >> rf.frameCount) || key1 != "logo" || key2 != "frames") {
    *error = notOurs;
    return false;
  }
  // A keyed list of runs: "KEY n first last ...".
  auto readRuns = [&](const char* key, std::vector<std::pair<int, int>>& list) {
    list.clear();
    std::string name;
    size_t n = 0;
    if (!(in >> name >> n) || name != key || n > 10000000) {
      *error = notOurs;
      return false;
    }
    for (size_t i = 0; i < n; ++i) {
      int first = 0, last = 0;
      if (!(in >> first >> last) || first < 0 || last < first) {
        *error = path + ": " + key + " " + std::to_string(i) + " is not \"first last\"";
        return false;
      }
      list.emplace_back(first, last);
    }
    return true;
  };
  // These defaults stand for versions without the sections, and keep values of an earlier use of
  // rf from showing through.
  rf.breaks.clear();
  rf.blackRuns.clear();
  rf.silentRuns.clear();
  rf.audio = false;
  rf.framesPerSecond = 25.0;
  size_t stored = kClassicFeatureCount;
  if (version >= 3) {
    int audio = 0;
    if (!(in >> key3 >> rf.framesPerSecond) || key3 != "fps" || !(rf.framesPerSecond > 0)) {
      *error = notOurs;
      return false;
    }
    if (!readRuns("breaks", rf.breaks) || !readRuns("black", rf.blackRuns)) return false;
    if (!(in >> key3 >> audio) || key3 != "audio") {
      *error = notOurs;
      return false;
    }
    rf.audio = audio != 0;
    if (!readRuns("silent", rf.silentRuns)) return false;
    // Files written before the later surroundings features hold 33 to 39; those are derived below.
    if (!(in >> key3 >> stored) || key3 != "features" || stored < kSurroundingFrom || stored > size_t(kFeatureCount)) {
      *error = path + ": holds " + std::to_string(stored) + " features per shot, not " +
               std::to_string(kSurroundingFrom) + " to " + std::to_string(kFeatureCount);
      return false;
    }
  } else if (version == 2) {
    if (!readRuns("breaks", rf.breaks)) return false;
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
    // Features the file does not hold stay not a number, unless they are derived further down.
    s.features.fill(std::nan(""));
    for (size_t k = 0; k < stored; ++k) {
      double& v = s.features[k];
      // Read as text first because stream extraction into a double does not reliably accept "nan",
      // which FormatFeatures can write.
      std::string token;
      if (!(in >> token)) {
        *error = path + ": shot " + std::to_string(i) + " is incomplete";
        return false;
      }
      v = std::strtod(token.c_str(), nullptr);  // also reads "nan" and "inf"
    }
    rf.shots.push_back(s);
  }
  // Runs after all shots are read, since the call takes the vectors and shot records of the whole
  // recording together, matched by index.
  if (version >= 3 && stored < size_t(kFeatureCount)) {
    std::vector<FeatureVector> vectors;
    std::vector<ShotRecord> records;
    for (const auto& s : rf.shots) {
      vectors.push_back(s.features);
      ShotRecord record;
      record.position = s.position;
      record.length = s.length;
      records.push_back(record);
    }
    AddSurroundingFeatures(vectors, records, rf.framesPerSecond);
    for (size_t i = 0; i < rf.shots.size(); ++i) rf.shots[i].features = vectors[i];
  }
  // Rebuilds the breaks from the labels, joining commercial shots that touch: shots at 100 with
  // length 50 and at 150 with length 30 become one break 100 to 179. Joining looks at the latest
  // break alone, so it relies on shots in frame order. Shots without frames are skipped, as they
  // would end before they start.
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
