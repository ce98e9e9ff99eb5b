// vantrel-train: trains the two shot classifiers from recordings with known breaks.
//
//   vantrel-train extract RECORDING [--truth FILE] --out FILE.features
//       runs the detector's own analysis up to the per-shot feature vectors and writes them
//       with each shot's label (commercial when most of its frames lie in a break of the
//       truth file) and its length as weight.
//   vantrel-train fit --logo-out logo.clf --nologo-out nologo.clf [--rounds N] [--folds K] [--verbose]
//                 FILE.features...
//       chooses how to train each classifier by cross-validation over the recordings (the
//       frame-level F1 of the intervals the program would report), trains it on all of them,
//       reports training and cross-validated error, writes the files.
//   vantrel-train logo RECORDING --drawn FILE.pgm
//       runs the analysis and prints one line on the logo it found against the one drawn
//       (vantrel-synth --logo-mask): the corners, the mask's size, its precision and
//       coverage on the drawn logo's edges, and the logo decision.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/RecordingAnalyzer.h"
#include "logo/BoostTrainer.h"
#include "platform/AtomicFile.h"
#include "tools/common/ToolOptions.h"
#include "tools/vantrel-train/FeatureExtraction.h"
#include "tools/vantrel-train/LogoReport.h"
#include "tools/vantrel-train/ModelSelection.h"

namespace {

const char kUsage[] =
    "usage: vantrel-train extract RECORDING [--truth FILE] --out FILE.features\n"
    "       vantrel-train fit --logo-out FILE --nologo-out FILE [--rounds N] [--folds K] [--verbose]\n"
    "                         FILE.features...\n"
    "       vantrel-train logo RECORDING --drawn FILE.pgm\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Reads a command's arguments (argv[0] is the command's name) against its table of options:
// an exit status, or -1 when the command goes on.
int ReadArguments(int argc, char** argv, std::span<const ToolOption> table, ToolArguments* arguments) {
  std::string badValue;
  const ArgumentsOutcome outcome = ParseToolArguments(argc, argv, table, {.help = false}, arguments, &badValue);
  return ExitStatusOf(outcome, "vantrel-train", kUsage, badValue);
}

// Features the no-logo classifier must not use: the logo match values of a shot and of its
// two neighbours, which are 0 when logo analysis is off.
const int kLogoFeatures[] = {3, 4, 9, 10, 15, 16};

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  errno = WriteFileAtomic(path, text);
  return errno == 0;
}

int Logo(int argc, char** argv) {
  static constexpr ToolOption kOptions[] = {{"--drawn", nullptr, OptionKind::Text}};
  ToolArguments arguments;
  if (const int status = ReadArguments(argc, argv, kOptions, &arguments); status >= 0) return status;
  if (arguments.positional.size() != 1) return Usage();
  const std::string recording = arguments.positional[0], drawn = arguments.Text("--drawn");
  if (recording.empty() || drawn.empty()) return Usage();
  LogoReport report;
  std::string error;
  if (!ReportLogo(recording, drawn, report, &error)) {
    std::fprintf(stderr, "vantrel-train: %s\n", error.c_str());
    return 1;
  }
  std::fputs(FormatLogoReport(report).c_str(), stdout);
  return 0;
}

int Extract(int argc, char** argv) {
  static constexpr ToolOption kOptions[] = {{"--truth", nullptr, OptionKind::Text},
                                            {"--out", nullptr, OptionKind::Text}};
  ToolArguments arguments;
  if (const int status = ReadArguments(argc, argv, kOptions, &arguments); status >= 0) return status;
  if (arguments.positional.size() != 1) return Usage();
  const std::string recording = arguments.positional[0], out = arguments.Text("--out");
  std::string truth = arguments.Text("--truth");
  if (recording.empty() || out.empty()) return Usage();
  if (truth.empty()) {
    truth = recording;
    size_t dot = truth.find_last_of('.');
    size_t slash = truth.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) truth.erase(dot);
    truth += ".truth";
  }
  std::vector<std::pair<int, int>> breaks;
  std::string error;
  if (!ReadIntervals(truth, breaks, &error)) {
    std::fprintf(stderr, "vantrel-train: %s\n", error.c_str());
    return 1;
  }
  RecordingFeatures features;
  if (!ExtractFeatures(recording, breaks, features, &error)) {
    std::fprintf(stderr, "vantrel-train: %s\n", error.c_str());
    return 1;
  }
  if (!WriteFileAtomically(out, FormatFeatures(features))) {
    std::fprintf(stderr, "vantrel-train: cannot write '%s': %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("%s: %zu shots, logo %s\n", recording.c_str(), features.shots.size(),
              features.logoPresent ? "usable" : "not usable");
  return 0;
}

void Report(const char* name, const std::vector<WeakClassifier>& voters, const std::vector<RecordingSamples>& recordings,
            const Selection& chosen) {
  std::vector<TrainingSample> all;
  for (const auto& r : recordings) all.insert(all.end(), r.samples.begin(), r.samples.end());
  std::printf("%s: %zu recordings, %zu shots, %zu voters; chosen: features %s, up to %d tests, programme cost %.1f, "
              "shrinkage %.2f, %d rounds, bias %.2f\n",
              name, recordings.size(), all.size(), voters.size(), chosen.recipe.featuresName, chosen.recipe.maxTests,
              chosen.recipe.programmeCost, chosen.recipe.shrinkage, chosen.recipe.rounds, chosen.biasShare);
  std::printf("  training error %.4f; cross-validated error %.4f, frame F1 %.4f (mean per recording %.4f, worst %.4f)\n",
              WeightedError(voters, all), chosen.shotError, chosen.pooledF1, chosen.meanF1, chosen.worstF1);
}

int Fit(int argc, char** argv) {
  static constexpr ToolOption kOptions[] = {
      {"--logo-out", nullptr, OptionKind::Text},
      {"--nologo-out", nullptr, OptionKind::Text},
      // Recipes train up to twice the rounds given: the bound keeps that an int.
      {"--rounds", nullptr, OptionKind::Number, "value", 1, 1000000},
      {"--folds", nullptr, OptionKind::Number, "value", 2, 1000000},
      {"--verbose"},
  };
  ToolArguments arguments;
  if (const int status = ReadArguments(argc, argv, kOptions, &arguments); status >= 0) return status;
  const std::string logoOut = arguments.Text("--logo-out"), nologoOut = arguments.Text("--nologo-out");
  BoostOptions options;
  const int folds = int(arguments.Number("--folds", 5)), rounds = int(arguments.Number("--rounds", 60));
  const bool verbose = arguments.Has("--verbose");
  const std::vector<std::string>& inputs = arguments.positional;
  if (logoOut.empty() || nologoOut.empty() || inputs.empty()) return Usage();

  std::vector<RecordingSamples> logoRecordings, nologoRecordings;
  for (size_t g = 0; g < inputs.size(); ++g) {
    RecordingFeatures rf;
    std::string error;
    if (!ReadFeatures(inputs[g], rf, &error)) {
      std::fprintf(stderr, "vantrel-train: %s\n", error.c_str());
      return 1;
    }
    RecordingSamples withLogo, withoutLogo;
    for (const auto& shot : rf.shots) {
      TrainingSample s{shot.features, shot.commercial ? 1 : -1, double(shot.length), int(g)};
      ShotRecord record;
      record.position = shot.position;
      record.length = shot.length;
      withLogo.samples.push_back(s);
      withLogo.shots.push_back(record);
      // The no-logo classifier sees every recording as a run without logo analysis would.
      for (int f : kLogoFeatures) s.features[size_t(f - 1)] = 0.0;
      withoutLogo.samples.push_back(s);
      withoutLogo.shots.push_back(record);
    }
    withLogo.name = withoutLogo.name = inputs[g];
    withLogo.frameCount = withoutLogo.frameCount = rf.frameCount;
    withLogo.breaks = withoutLogo.breaks = rf.breaks;
    withoutLogo.served = !rf.logoPresent;
    if (rf.logoPresent) logoRecordings.push_back(withLogo);
    nologoRecordings.push_back(std::move(withoutLogo));
  }

  BoostOptions nologoOptions = options;
  for (int f = 1; f <= kFeatureCount; ++f)
    if (std::find(std::begin(kLogoFeatures), std::end(kLogoFeatures), f) == std::end(kLogoFeatures))
      nologoOptions.allowedFeatures.push_back(f);

  // Programme frames wrongly marked stretch a break or add one, which the result shows at
  // once; a missed commercial shot inside a break is bridged by the interval merging. So the
  // recipes weigh programme up by various amounts; small steps with more rounds are tried
  // beside the classic full steps, and voters of up to three tests beside those of two.
  std::vector<TrainingRecipe> recipes;
  for (double cost : {1.0, 2.0, 4.0}) {
    recipes.push_back({cost, 1.0, rounds, {}, "all"});
    recipes.push_back({cost, 0.3, 2 * rounds, {}, "all"});
    recipes.push_back({cost, 0.3, 2 * rounds, {}, "all", 3});
  }
  // With a usable logo its presence is the surest sign; the logo classifier may also be
  // restricted to the logo features, or to those and the cut density, so that fast-cut
  // programme cannot outvote the logo.
  const std::vector<int> logoOnly(std::begin(kLogoFeatures), std::end(kLogoFeatures));
  std::vector<int> logoAndCuts = logoOnly;
  logoAndCuts.insert(logoAndCuts.end(), {2, 8, 14});
  std::vector<TrainingRecipe> logoRecipes = recipes;
  for (double cost : {1.0, 2.0, 4.0}) {
    logoRecipes.push_back({cost, 0.3, 2 * rounds, logoOnly, "logo"});
    logoRecipes.push_back({cost, 0.3, 2 * rounds, logoAndCuts, "logo+cuts"});
  }
  // The no-logo classifier may also go without the border class features, whose values
  // depend on the length of the recording and of its programme parts.
  std::vector<TrainingRecipe> nologoRecipes = recipes;
  for (double cost : {1.0, 2.0, 4.0})
    nologoRecipes.push_back({cost, 0.3, 2 * rounds, {2, 6, 8, 12, 14, 18}, "cuts+motion"});
  std::printf("logo classifier, cross-validated by recording:\n");
  Selection logoChoice = SelectTraining(logoRecordings, options, logoRecipes, folds, stdout, verbose);
  std::printf("no-logo classifier, cross-validated by recording:\n");
  Selection nologoChoice = SelectTraining(nologoRecordings, nologoOptions, nologoRecipes, folds, stdout, verbose);
  auto logoVoters = TrainSelected(logoRecordings, options, logoChoice);
  auto nologoVoters = TrainSelected(nologoRecordings, nologoOptions, nologoChoice);
  Report("logo classifier", logoVoters, logoRecordings, logoChoice);
  Report("no-logo classifier", nologoVoters, nologoRecordings, nologoChoice);
  if (logoVoters.empty() || nologoVoters.empty()) {
    std::fprintf(stderr, "vantrel-train: not enough labelled shots of both kinds to train both classifiers\n");
    return 1;
  }
  if (!WriteFileAtomically(logoOut, FormatClassifier(logoVoters)) ||
      !WriteFileAtomically(nologoOut, FormatClassifier(nologoVoters))) {
    std::fprintf(stderr, "vantrel-train: cannot write the classifier files: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("wrote %s and %s\n", logoOut.c_str(), nologoOut.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "extract") return Extract(argc - 1, argv + 1);
  if (command == "fit") return Fit(argc - 1, argv + 1);
  if (command == "logo") return Logo(argc - 1, argv + 1);
  return Usage();
}
