// The .clf classifier file and the weighted vote of threshold tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/ShotClassifier.h"
#include "tests/support/TestPaths.h"

using namespace std::string_literals;

namespace {

// Binary mode writes the bytes as they stand, so that the carriage returns, zero bytes and missing
// final newlines of the cases reach the loader unchanged. The stream closes on return, before a
// caller opens the file.
void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Loads `text` as "./logo.clf" from a scratch folder of its own.
bool LoadText(const std::string& name, const std::string& text, ShotClassifier& classifier) {
  const auto dir = ScratchDir("clf-" + name);
  WriteFile(dir / "logo.clf", text);
  // Loading by a relative name keeps the scratch path out of LastError(), so the tests can compare
  // whole messages that begin with "logo.clf: ".
  ScopedWorkingDir cwd(dir);
  return classifier.Load("./logo.clf");
}

double F(float value) { return double(value); }  // what a real of the file is held as

// Compares exactly and in order, without a tolerance. Expected reals must therefore be passed
// through F() or be exact in single precision, as 0.5 is.
bool SameVoters(const std::vector<WeakClassifier>& a, const std::vector<WeakClassifier>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Equal test counts are checked here first, since the loop below indexes both lists with the
    // same j.
    if (a[i].weight != b[i].weight || a[i].tests.size() != b[i].tests.size()) return false;
    for (size_t j = 0; j < a[i].tests.size(); ++j) {
      const ThresholdTest& x = a[i].tests[j];
      const ThresholdTest& y = b[i].tests[j];
      if (x.feature != y.feature || x.threshold != y.threshold || x.polarity != y.polarity) return false;
    }
  }
  return true;
}

// Text for failure messages only. std::to_string prints six decimals, so two lists that SameVoters
// tells apart can still look alike here.
std::string Describe(const std::vector<WeakClassifier>& voters) {
  std::string out;
  for (const WeakClassifier& w : voters) {
    out += "[w=" + std::to_string(w.weight);
    for (const ThresholdTest& t : w.tests) {
      out += " (" + std::to_string(t.feature) + " " + std::to_string(t.threshold) + " " +
             std::to_string(t.polarity) + ")";
    }
    out += "]";
  }
  return out;
}

const std::string kExample = "2\n0.8 1\n3 0.25 1\n0.4 2\n2 1.5 -1\n4 0.5 1\n";

// In the rounding case halves go up, also below zero: polarity -1.5 gives floor(-1.0) = -1, while
// -1.50001 gives -2. Polarity 0.49999997 must give 0, which needs the sum with 0.5 in double
// precision, because in single precision it would round to 1.0.
TEST(ShotClassifier, GoodFiles) {
  const struct {
    const char* name;
    std::string text;
    std::vector<WeakClassifier> voters;
  } cases[] = {
      {"example", kExample,
       {{{{3, F(0.25f), 1}}, F(0.8f)}, {{{2, F(1.5f), -1}, {4, F(0.5f), 1}}, F(0.4f)}}},
      {"no_voters", "0\n", {}},
      {"any_whitespace_no_final_newline", "\t1\r\n0.5\v\f0", {{{}, F(0.5f)}}},
      {"signs_and_exponents", "+1 -2.5e-1 1 +18 -1E2 -1\n", {{{{18, F(-100.0f), -1}}, F(-0.25f)}}},
      {"later_features", "1 0.5 2 19 3 1 33.4 0.5 -1\n", {{{{19, 3.0, 1}, {33, 0.5, -1}}, 0.5}}},
      // Reals are held as the nearest single-precision value, widened.
      {"single_precision_reals", "1 0.1 1 1 0.1 1", {{{{1, F(0.1f), 1}}, F(0.1f)}}},
      // Feature numbers and polarities round as floor(x + 0.5) of the single-precision value:
      // 2.4999999 is 2.5 in single precision and becomes 3.
      {"rounding",
       "1 1 6  2.5 0 0.5  2.49 0 -0.5  2.4999999 0 -1.5  0.5 0 0.49999997  18.4 0 1.5  1 0 -1.50001",
       {{{{3, 0, 1}, {2, 0, 0}, {3, 0, -1}, {1, 0, 0}, {18, 0, 2}, {1, 0, -2}}, 1.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShotClassifier classifier;
    // A failed load ends the whole test, so the cases after it do not run; the loader's own
    // message is printed as the reason.
    ASSERT_TRUE(LoadText(c.name, c.text, classifier)) << classifier.LastError();
    EXPECT_TRUE(classifier.LastError().empty());
    EXPECT_TRUE(SameVoters(classifier.weakClassifiers, c.voters))
        << Describe(classifier.weakClassifiers) << " vs " << Describe(c.voters);
  }
}

// Every fault names the file and the position of the first bad number.
TEST(ShotClassifier, BadFiles) {
  // Numbers are counted from 1 through the whole file, not per line. In feature_above_40 the
  // count, weight and test count are numbers 1 to 3, so 41 is number 4, in column 5 after four
  // blanks. A missing number is placed where the text ends: after the 14 characters of
  // polarity_missing that is column 15. In absurd_count the error must be the missing number 4, so
  // a loader that first reserved room for the announced two billion voters could fail before
  // reaching it.
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty", "",
       "number 1 (line 1, column 1): expected a count of weak classifiers (0..2147483647), found end of file"},
      {"count_not_a_number", "two\n",
       "number 1 (line 1, column 1): expected a count of weak classifiers (0..2147483647), found two"},
      {"count_negative", "  -1\n",
       "number 1 (line 1, column 3): expected a count of weak classifiers (0..2147483647), found -1"},
      {"count_with_fraction", "1.0 0.5 0\n",
       "number 1 (line 1, column 1): expected a count of weak classifiers (0..2147483647), found 1.0"},
      {"count_beyond_int", "2147483648\n",
       "number 1 (line 1, column 1): expected a count of weak classifiers (0..2147483647), found 2147483648"},
      {"absurd_count", "2000000000\n0.5 0\n",
       "number 4 (line 3, column 1): expected a weight, found end of file"},
      {"test_count_negative", "1\n0.5 -3\n",
       "number 3 (line 2, column 5): expected a count of tests (0..2147483647), found -3"},
      {"weight_unreadable", "1\n0.8x 1\n", "number 2 (line 2, column 1): expected a weight, found 0.8x"},
      {"weight_not_finite", "1 nan 0", "number 2 (line 1, column 3): expected a weight, found nan"},
      {"weight_two_signs", "1 +-1 0", "number 2 (line 1, column 3): expected a weight, found +-1"},
      {"weight_beyond_single_precision", "1 1e39 0",
       "number 2 (line 1, column 3): expected a weight, found 1e39 (beyond single precision)"},
      {"fewer_tests_than_announced", "1\n0.8 2\n3 0.25 1\n",
       "number 7 (line 4, column 1): expected a feature number 1..40, found end of file"},
      {"feature_above_40", "1\n0.8 1\n    41 0.25 1\n",
       "number 4 (line 3, column 5): expected a feature number 1..40, found 41"},
      {"feature_rounding_to_41", "1 0.8 1 40.5 0.25 1",
       "number 4 (line 1, column 9): expected a feature number 1..40, found 40.5"},
      {"feature_rounding_to_0", "1 0.8 1 0.4 0.25 1",
       "number 4 (line 1, column 9): expected a feature number 1..40, found 0.4"},
      {"threshold_unreadable", "1 0.8 1 3 abc 1",
       "number 5 (line 1, column 11): expected a threshold, found abc"},
      {"polarity_missing", "1 0.8 1 3 0.25", "number 6 (line 1, column 15): expected a polarity, found end of file"},
      {"polarity_beyond_int", "1 0.8 1 3 0.25 1e30",
       "number 6 (line 1, column 16): expected a polarity, found 1e30 (beyond the integer range)"},
      {"trailing_number", "1 0.8 0\n7\n",
       "number 4 (line 2, column 1): expected end of file after 1 weak classifiers, found 7"},
      {"binary_bytes", "1 0.8\0\xff 0"s,
       "number 2 (line 1, column 3): expected a weight, found 0.8\\x00\\xFF"},
      {"overlong_number", "1 " + std::string(1000, '1'),
       "number 2 (line 1, column 3): expected a weight, found 1111111111111111111111111111111111111111..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShotClassifier classifier;
    EXPECT_FALSE(LoadText(c.name, c.text, classifier));
    // The whole message is compared, so any change to its wording, position or quoting of the bad
    // text has to be repeated in the table.
    EXPECT_EQ(classifier.LastError(), "logo.clf: "s + c.error);
    EXPECT_TRUE(classifier.weakClassifiers.empty());
  }
}

TEST(ShotClassifier, FilesThatCannotBeRead) {
  const auto dir = ScratchDir("clf-unreadable");
  std::filesystem::create_directory(dir / "folder.clf");
  // mkfifo fails if the name already exists, so this also relies on the scratch folder holding no
  // pipe from an earlier run.
  ASSERT_EQ(mkfifo((dir / "pipe.clf").c_str(), 0600), 0);  // nobody writes to it: opening must not wait
  ScopedWorkingDir cwd(dir);
  // One classifier serves all three loads, so each failure must replace the message of the one
  // before, not add to it.
  ShotClassifier classifier;
  EXPECT_FALSE(classifier.Load("./missing.clf"));
  EXPECT_EQ(classifier.LastError(), "missing.clf: cannot open: No such file or directory");
  // On POSIX systems a folder can be opened for reading and only the read fails, so the loader has
  // to recognise it to give this message.
  EXPECT_FALSE(classifier.Load("folder.clf"));
  EXPECT_EQ(classifier.LastError(), "folder.clf: cannot open: it is a folder");
  EXPECT_FALSE(classifier.Load("pipe.clf"));
  EXPECT_EQ(classifier.LastError(), "pipe.clf: cannot open: it is not a plain file");
}

TEST(ShotClassifier, FailedLoadKeepsVoters) {
  ShotClassifier classifier;
  ASSERT_TRUE(LoadText("first", kExample, classifier));
  // A copy, so that the later loads cannot change what they are compared with.
  const std::vector<WeakClassifier> first = classifier.weakClassifiers;
  ASSERT_EQ(first.size(), 2u);

  // The text ends before the polarity, after a count, a weight and part of a test were read. None
  // of these may show in weakClassifiers.
  EXPECT_FALSE(LoadText("second-bad", "1 0.5 1 3 0.25\n", classifier));
  EXPECT_TRUE(SameVoters(classifier.weakClassifiers, first));
  // This load fails on opening, the one above on parsing; both must leave the voters alone.
  EXPECT_FALSE(classifier.Load("/nonexistent/logo.clf"));
  EXPECT_TRUE(SameVoters(classifier.weakClassifiers, first));
  EXPECT_FALSE(classifier.LastError().empty());

  // A good load replaces the voters and clears the error.
  ASSERT_TRUE(LoadText("third", "1 0.5 0\n", classifier));
  // One voter, not three: the new list takes the place of the two old ones and is not appended.
  EXPECT_EQ(classifier.weakClassifiers.size(), 1u);
  EXPECT_TRUE(classifier.LastError().empty());
}

TEST(ShotClassifier, EvaluateWeak) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<ThresholdTest> tests;
    double value;  // of every feature
    int vote;
  } cases[] = {
      {"above", {{1, 0.5, 1}}, 0.6, +1},
      {"equal_fails", {{1, 0.5, 1}}, 0.5, -1},
      {"below_with_negative_polarity", {{18, 0.5, -1}}, 0.4, +1},
      {"polarity_zero_never_passes", {{1, 0.5, 0}}, 0.6, -1},
      {"nan_fails_either_way", {{1, 0.5, 1}}, kNaN, -1},
      {"nan_fails_either_way_negative", {{1, 0.5, -1}}, kNaN, -1},
      {"all_must_pass", {{1, 0.5, 1}, {2, 0.7, 1}}, 0.6, -1},
      {"no_tests_votes_plus_one", {}, 0.0, +1},
      // 0.1 as single precision lies slightly above 0.1.
      {"single_precision_threshold_above", {{1, F(0.1f), 1}}, 0.1, -1},
      {"single_precision_threshold_below", {{1, F(0.1f), -1}}, 0.1, +1},
  };
  for (const auto& c : cases) {
    FeatureVector features;
    // All features get the same value, so these cases do not depend on which element a feature
    // number selects.
    features.fill(c.value);
    EXPECT_EQ(ShotClassifier::EvaluateWeak({c.tests, 1.0}, features.data()), c.vote) << c.name;
  }
}

// A voter adds its weight times its vote. With feature 1 at 1.0, above and below give 0.5 - 0.5 =
// 0, which is not commercial; the bias without tests adds 0.25 and tips it. These weights are
// exact in binary, so the zero is exact too.
TEST(ShotClassifier, EvaluateIsStrictlyPositiveSum) {
  const WeakClassifier above{{{1, 0.0, 1}}, 0.5};   // +1 for feature 1 above 0
  const WeakClassifier below{{{1, 0.0, -1}}, 0.5};  // +1 for feature 1 below 0
  const WeakClassifier bias{{}, 0.25};
  const struct {
    const char* name;
    std::vector<WeakClassifier> voters;
    double feature1;
    bool commercial;
  } cases[] = {
      {"no_voters", {}, 1.0, false},
      {"sum_exactly_zero", {above, below}, 1.0, false},
      {"positive", {above}, 1.0, true},
      {"negative", {above}, -1.0, false},
      {"bias_tips_zero", {above, below, bias}, 1.0, true},
  };
  for (const auto& c : cases) {
    ShotClassifier classifier;
    classifier.weakClassifiers = c.voters;
    FeatureVector features{};
    // Feature numbers start at 1 and the array at 0, so feature 1 is element 0.
    features[0] = c.feature1;
    EXPECT_EQ(classifier.Evaluate(features.data()), c.commercial) << c.name;
  }
}

// The program stops before any analysis when a classifier file is not well formed.
TEST(ShotClassifier, DriverReportsBadFile) {
  // Each case pairs one bad file with a good one, so the output must name the right file. In
  // bad-logo the six numbers of the single voter are complete and the extra 2 is number 7, in
  // column 10.
  const struct {
    const char* name;
    std::string logo;
    std::string nologo;
    std::string expected;
  } cases[] = {
      {"bad-logo", "1\n0.8 1\n3 0.25 1 2\n", kExample,
       "can't read logo.clf\n"
       "logo.clf: number 7 (line 3, column 10): expected end of file after 1 weak classifiers, found 2\n"},
      {"bad-nologo", kExample, "1\n0.8 1\n41 0.25 1\n",
       "can't read nologo.clf\n"
       "nologo.clf: number 4 (line 3, column 1): expected a feature number 1..40, found 41\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = ScratchDir(std::string("clf-driver-") + c.name);
    WriteFile(dir / "logo.clf", c.logo);
    WriteFile(dir / "nologo.clf", c.nologo);
    // No rec.ts is created here, so the classifier error has to come before any complaint about
    // the recording. The redirection of stderr must follow that of stdout for both to land in
    // out.txt.
    const std::string command = "cd '" + dir.string() + "' && '" +
                                (BinaryDir() / "app" / "vantrel").string() + "' rec.ts > out.txt 2>&1";
    const int status = RunCommand(command);
    EXPECT_NE(status, 0);
    // The whole output is compared, banner included, so the program may print nothing else before
    // it stops.
    EXPECT_EQ(ReadFileText(dir / "out.txt"), "Vantrel 0.2 alpha\n\n" + c.expected);
  }
}

}  // namespace
