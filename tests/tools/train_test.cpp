// vantrel-train fit through the built executable: it chooses a recipe by cross-validation
// over recordings, writes classifiers the program loads, and refuses bad feature files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "core/ShotClassifier.h"
#include "tests/tools/ToolRun.h"

namespace fs = std::filesystem;

namespace {

// A recording of `shots` shots of 50 frames with one break over the middle third. Commercial
// shots have a high cut density (feature 2) and no logo (feature 4 = 1); a few programme
// shots have fast cuts as well. Version 2 files carry the breaks, version 1 files do not.
std::string FeatureFile(uint32_t seed, int shots, int version) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int first = shots / 3, last = 2 * shots / 3;  // shots [first, last) are the break
  std::ostringstream out;
  out << "vantrel-features " << version << "\nlogo 1\nframes " << shots * 50 << "\n";
  if (version == 2) out << "breaks 1 " << first * 50 << ' ' << last * 50 - 1 << "\n";
  out << "shots " << shots << "\n";
  for (int i = 0; i < shots; ++i) {
    const bool commercial = i >= first && i < last;
    out << i * 50 << " 50 " << (commercial ? 1 : 0);
    for (int f = 1; f <= kFeatureCount; ++f) {
      double v = u(rng);
      const int own = (f - 1) % 6 + 1;  // the same six features for the shot and its neighbours
      if (own == 2) v = commercial || u(rng) < 0.1 ? 1.0 + 0.3 * v : 0.3 * v;
      if (own == 4) v = commercial ? 1.0 : 0.0;
      out << ' ' << v;
    }
    out << "\n";
  }
  return out.str();
}

std::string Quoted(const std::string& path) {
  std::string q = "'";
  q += path;
  q += "'";
  return q;
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(Train, FitChoosesARecipeAndWritesLoadableClassifiers) {
  fs::path dir = ScratchDir("train_fit");
  std::string inputs;
  for (int r = 0; r < 6; ++r) {
    std::string name = "rec" + std::to_string(r) + ".features";
    Write(dir / name, FeatureFile(100 + r, 60 + 7 * r, r % 2 ? 1 : 2));
    inputs += " " + name;
  }
  std::string command = Quoted(ToolPath("vantrel-train"));
  command += " fit --rounds 10 --folds 3 --logo-out logo.clf --nologo-out nologo.clf";
  command += inputs;
  ToolResult run = RunIn(dir, command);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("logo classifier: 6 recordings"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("cross-validated error"), std::string::npos) << run.out;

  for (const char* file : {"logo.clf", "nologo.clf"}) {
    SCOPED_TRACE(file);
    ShotClassifier c;
    ASSERT_TRUE(c.Load((dir / file).c_str())) << c.LastError();
    ASSERT_FALSE(c.weakClassifiers.empty());
    // The no-logo classifier never tests the logo features.
    if (std::string(file) == "nologo.clf") {
      for (const auto& w : c.weakClassifiers)
        for (const auto& t : w.tests) EXPECT_TRUE(t.feature % 6 != 3 && t.feature % 6 != 4) << t.feature;
    }
  }
  // The logo classifier separates this easy data at the level of the recording.
  ShotClassifier logo;
  ASSERT_TRUE(logo.Load((dir / "logo.clf").c_str()));
  FeatureVector programme{}, commercial{};
  for (int f = 0; f < kFeatureCount; ++f) {
    programme[size_t(f)] = f % 6 == 1 ? 0.1 : f % 6 == 3 ? 0.0 : 0.5;
    commercial[size_t(f)] = f % 6 == 1 ? 1.2 : f % 6 == 3 ? 1.0 : 0.5;
  }
  EXPECT_FALSE(logo.Evaluate(programme.data()));
  EXPECT_TRUE(logo.Evaluate(commercial.data()));
}

TEST(Train, BadFeatureFilesAreRefusedByName) {
  fs::path dir = ScratchDir("train_bad");
  Write(dir / "good.features", FeatureFile(7, 30, 2));
  std::string good = FeatureFile(8, 30, 2);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"wrong magic", "vantrel-featurez 2\nlogo 1\nframes 10\nbreaks 0\nshots 0\n"},
      {"future version", "vantrel-features 9\nlogo 1\nframes 10\nbreaks 0\nshots 0\n"},
      {"bad break", "vantrel-features 2\nlogo 1\nframes 10\nbreaks 1 9 3\nshots 0\n"},
      {"short shot list", good.substr(0, good.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir / "bad.features", c.text);
    std::string command = Quoted(ToolPath("vantrel-train"));
    command += " fit --logo-out logo.clf --nologo-out nologo.clf good.features bad.features";
    ToolResult run = RunIn(dir, command);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("bad.features"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "logo.clf"));
  }
}

// The logo report against the synthesizer's drawn logo: the right corner and a mask on its
// edges where there is a logo, nothing where there is none, and a refused picture.
TEST(Train, LogoReportComparesTheMaskWithTheDrawnLogo) {
  fs::path dir = ScratchDir("train_logo");
  const std::string synth = Quoted(ToolPath("vantrel-synth")), train = Quoted(ToolPath("vantrel-train"));
  struct Case {
    const char* args;
    const char* drawn;  // the report's start
  } cases[] = {
      {"--logo-corner br --logo-size 0.1 --logo-opacity 0.9", "drawn br corner br "},
      {"--no-logo", "drawn none corner - pixels 0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(RunIn(dir, synth + " --minutes 0.5 --seed 3 " + c.args + " --out r.ts --logo-mask r.pgm").status, 0);
    ToolResult run = RunIn(dir, train + " logo r.ts --drawn r.pgm");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    const std::string report = lines.back();  // after the analysis's own progress lines
    EXPECT_EQ(report.rfind(c.drawn, 0), 0u) << report;
    if (std::string(c.args) != "--no-logo") {
      double precision = 0, coverage = 0;
      const size_t at = report.find("precision ");
      ASSERT_NE(at, std::string::npos);
      ASSERT_EQ(std::sscanf(report.c_str() + at, "precision %lf coverage %lf", &precision, &coverage), 2) << report;
      EXPECT_GE(precision, 0.9) << report;
      EXPECT_GE(coverage, 0.5) << report;
    }
  }
  Write(dir / "bad.pgm", "P5\n720 576\n255\n");
  ToolResult bad = RunIn(dir, train + " logo r.ts --drawn bad.pgm");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.pgm"), std::string::npos) << bad.err;
}

}  // namespace
