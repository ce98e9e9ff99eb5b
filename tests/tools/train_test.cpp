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
// shots have fast cuts as well. Version 3 files hold every feature and black runs at the
// break's edges, version 2 files the first 18 features and the breaks, version 1 files the
// first 18 only.
// cutsTell: the cut density (feature 2 of the shot and its neighbours) is higher in the break;
// otherwise only the logo match (feature 4 of the shot and its neighbours) tells it.
std::string FeatureFile(uint32_t seed, int shots, int version, bool cutsTell = true) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int first = shots / 3, last = 2 * shots / 3;  // shots [first, last) are the break
  std::ostringstream out;
  out << "vantrel-features " << version << "\nlogo 1\nframes " << shots * 50 << "\n";
  if (version == 3) out << "fps 25\n";
  if (version >= 2) out << "breaks 1 " << first * 50 << ' ' << last * 50 - 1 << "\n";
  if (version == 3)
    out << "black 2 " << first * 50 - 6 << ' ' << first * 50 - 1 << ' ' << last * 50 << ' ' << last * 50 + 5
        << "\naudio 0\nsilent 0\nfeatures " << kFeatureCount << "\n";
  out << "shots " << shots << "\n";
  for (int i = 0; i < shots; ++i) {
    const bool commercial = i >= first && i < last;
    out << i * 50 << " 50 " << (commercial ? 1 : 0);
    for (int f = 1; f <= (version == 3 ? kFeatureCount : kClassicFeatureCount); ++f) {
      double v = u(rng);
      const int own = (f - 1) % 6 + 1;  // the same six features for the shot and its neighbours
      if (own == 2 && cutsTell) v = commercial || u(rng) < 0.1 ? 1.0 + 0.3 * v : 0.3 * v;
      if (own == 4 && f <= kClassicFeatureCount) v = commercial ? 1.0 : 0.0;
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

// The no-logo classifier never tests the logo match features of a shot or its neighbours.
void ExpectNoLogoMatchTests(const ShotClassifier& c) {
  for (const auto& w : c.weakClassifiers)
    for (const auto& t : w.tests)
      for (int logoFeature : {3, 4, 9, 10, 15, 16}) EXPECT_NE(t.feature, logoFeature);
}

TEST(Train, FitChoosesARecipeAndWritesLoadableClassifiers) {
  fs::path dir = ScratchDir("train_fit");
  std::string inputs;
  for (int r = 0; r < 6; ++r) {
    std::string name = "rec" + std::to_string(r) + ".features";
    Write(dir / name, FeatureFile(100 + r, 60 + 7 * r, r % 3 + 1));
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
    if (std::string(file) == "nologo.clf") ExpectNoLogoMatchTests(c);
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

// Where only the logo match tells the break, the no-logo classifier still tests none of the
// logo match features: a run with analyzelogo=0 has none of them to go on.
TEST(Train, NoLogoClassifierLeavesTheLogoAlone) {
  fs::path dir = ScratchDir("train_nologo");
  std::string inputs;
  for (int r = 0; r < 4; ++r) {
    std::string name = "rec" + std::to_string(r) + ".features";
    Write(dir / name, FeatureFile(300 + r, 60, 3, false));
    inputs += " " + name;
  }
  const std::string train = Quoted(ToolPath("vantrel-train"));
  ToolResult run = RunIn(dir, train + " fit --rounds 5 --folds 2 --logo-out logo.clf --nologo-out nologo.clf" + inputs);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  ShotClassifier nologo;
  ASSERT_TRUE(nologo.Load((dir / "nologo.clf").c_str())) << nologo.LastError();
  ExpectNoLogoMatchTests(nologo);
}

TEST(Train, BadFeatureFilesAreRefusedByName) {
  fs::path dir = ScratchDir("train_bad");
  Write(dir / "good.features", FeatureFile(7, 30, 3));
  std::string good = FeatureFile(8, 30, 3);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"wrong magic", "vantrel-featurez 2\nlogo 1\nframes 10\nbreaks 0\nshots 0\n"},
      {"future version", "vantrel-features 9\nlogo 1\nframes 10\nbreaks 0\nshots 0\n"},
      {"bad break", "vantrel-features 2\nlogo 1\nframes 10\nbreaks 1 9 3\nshots 0\n"},
      {"short shot list", good.substr(0, good.size() / 2)},
      {"fewer features than this build", "vantrel-features 3\nlogo 1\nframes 10\nfps 25\nbreaks 0\nblack 0\n"
                                         "audio 0\nsilent 0\nfeatures 18\nshots 0\n"},
      {"black run backwards", "vantrel-features 3\nlogo 1\nframes 10\nfps 25\nbreaks 0\nblack 1 5 2\n"},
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

// A feature file written before the later surroundings features existed holds 33 (or 39) per
// shot; those are derived on reading, as the program computes them. Shots of 50 frames, the
// break shots 20..39 with a cut density ratio (feature 24) of 3 and the logo missing (feature
// 4), the others with 1 and the logo on: features 35 and 40 average them over 10 s either
// side, and are above 2 and 0.5 exactly on the break's shots.
TEST(Train, OlderFeatureFilesGainTheSurroundings) {
  fs::path dir = ScratchDir("train_surroundings");
  const std::string train = Quoted(ToolPath("vantrel-train"));
  struct Case {
    int stored;
    const char* clf;
  } cases[] = {{33, "1\n1 1\n35 2 1\n"}, {39, "1\n1 1\n40 0.5 1\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::ostringstream file;
    file << "vantrel-features 3\nlogo 1\nframes 3000\nfps 25\nbreaks 1 1000 1999\nblack 0\naudio 0\nsilent 0\n"
         << "features " << c.stored << "\nshots 60\n";
    for (int i = 0; i < 60; ++i) {
      const bool commercial = i >= 20 && i < 40;
      file << i * 50 << " 50 " << (commercial ? 1 : 0);
      for (int f = 1; f <= c.stored; ++f) {
        double v = 1.0;
        if (f == 24 && commercial) v = 3.0;
        if (f == 4) v = commercial ? 1.0 : 0.0;
        file << ' ' << v;
      }
      file << "\n";
    }
    Write(dir / "old.features", file.str());
    Write(dir / "surroundings.clf", c.clf);
    ToolResult run = RunIn(dir, train + " decide --logo surroundings.clf --nologo surroundings.clf --out result.txt "
                                        "old.features");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileText(dir / "result.txt"), "1000 - 1999\n");
  }
  // Fewer features than the oldest of these files is not a file of this kind.
  Write(dir / "short.features", "vantrel-features 3\nlogo 1\nframes 10\nfps 25\nbreaks 0\nblack 0\naudio 0\n"
                                "silent 0\nfeatures 32\nshots 0\n");
  ToolResult bad = RunIn(dir, train + " decide --logo surroundings.clf --nologo surroundings.clf --out r.txt "
                                      "short.features");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("short.features: holds 32 features per shot"), std::string::npos) << bad.err;
}

// --features limits what the voters test, for both classifiers; `decide` reports the breaks
// the program would, with their edges on the black runs.
TEST(Train, FeatureLimitAndDecide) {
  fs::path dir = ScratchDir("train_limit");
  std::string inputs;
  for (int r = 0; r < 4; ++r) {
    std::string name = "rec" + std::to_string(r) + ".features";
    Write(dir / name, FeatureFile(200 + r, 60, 3));
    inputs += " " + name;
  }
  const std::string train = Quoted(ToolPath("vantrel-train"));
  ToolResult run = RunIn(dir, train + " fit --rounds 5 --folds 2 --features 2-4,8 --logo-out logo.clf "
                                      "--nologo-out nologo.clf" + inputs);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char* file : {"logo.clf", "nologo.clf"}) {
    ShotClassifier c;
    ASSERT_TRUE(c.Load((dir / file).c_str())) << c.LastError();
    for (const auto& w : c.weakClassifiers)
      for (const auto& t : w.tests) EXPECT_TRUE(t.feature == 2 || t.feature == 3 || t.feature == 4 || t.feature == 8)
          << file << " tests feature " << t.feature;
  }
  for (const char* list : {"0", "1-41", "5-2", "x", ""}) {
    SCOPED_TRACE(list);
    ToolResult bad = RunIn(dir, train + " fit --features '" + list + "' --logo-out a.clf --nologo-out b.clf" + inputs);
    EXPECT_EQ(bad.status, 64) << "a bad value, as every tool reports one";
    EXPECT_NE(bad.err.find("--features"), std::string::npos) << bad.err;
  }

  // Commercial exactly when feature 4 is set: shots 20..39 of rec0, frames 1000..1999, with
  // black runs 994..999 and 2000..2005 around them.
  Write(dir / "four.clf", "1\n1 1\n4 0.5 1\n");
  ASSERT_EQ(RunIn(dir, train + " decide --logo four.clf --nologo four.clf --out result.txt rec0.features").status, 0);
  EXPECT_EQ(ReadFileText(dir / "result.txt"), "994 - 2005\n");
  ToolResult bad = RunIn(dir, train + " decide --logo missing.clf --nologo four.clf --out r.txt rec0.features");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("missing.clf"), std::string::npos) << bad.err;
}

// A feature file holds what the program decides on: `decide` on it with the shipped
// classifiers gives the program's own result.txt, with and without black frames.
TEST(Train, ExtractAndDecideAgreeWithTheProgram) {
  fs::path dir = ScratchDir("train_extract");
  const std::string synth = Quoted(ToolPath("vantrel-synth")), train = Quoted(ToolPath("vantrel-train"));
  for (const char* file : {"logo.clf", "nologo.clf"}) fs::copy_file(SourceDir() / "data" / file, dir / file);
  for (const char* knobs : {"--black all", "--black none"}) {
    SCOPED_TRACE(knobs);
    fs::remove(dir / "result.txt");
    ASSERT_EQ(RunIn(dir, synth + " --minutes 2 --breaks 1 --seed 5 " + knobs + " --out r.ts").status, 0);
    ASSERT_EQ(RunIn(dir, Quoted((BinaryDir() / "app" / "vantrel").string()) + " r.ts").status, 0);
    ToolResult extract = RunIn(dir, train + " extract r.ts --out r.features");
    ASSERT_EQ(extract.status, 0) << extract.err;
    const std::string features = ReadFileText(dir / "r.features");
    EXPECT_EQ(features.rfind("vantrel-features 3\n", 0), 0u);
    EXPECT_EQ(features.find("\nblack 0\n") == std::string::npos, std::string(knobs) == "--black all");
    ASSERT_EQ(RunIn(dir, train + " decide --logo logo.clf --nologo nologo.clf --out d.txt r.features").status, 0);
    const std::string program = ReadFileText(dir / "result.txt");
    EXPECT_FALSE(program.empty()) << "the recording has a break";
    EXPECT_EQ(ReadFileText(dir / "d.txt"), program);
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
