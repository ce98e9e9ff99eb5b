// vantrel-cut: writes a recording without its commercial breaks.
//
//   vantrel-cut [--exact] [--edl FILE | --result FILE] INPUT OUTPUT
//
// The breaks come from the detector's result of INPUT (see ResultChoice.h), a file named with
// --result, or an edit decision list. Every stream is copied, not re-encoded: the video is cut
// at the key frames nearest to the breaks' boundaries, or with --exact at the boundaries
// themselves, with only the frames between a boundary and the next key frame re-encoded. The output is written
// to a temporary file beside OUTPUT and renamed when complete; INPUT is never replaced.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/MediaIndex.h"
#include "tools/common/MessageText.h"
#include "tools/common/OutputFile.h"
#include "tools/common/ToolOptions.h"
#include "tools/vantrel-cut/CutList.h"
#include "tools/vantrel-cut/CutPlan.h"
#include "tools/vantrel-cut/Layout.h"
#include "tools/vantrel-cut/Remux.h"
#include "tools/vantrel-cut/ResultChoice.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: vantrel-cut [--exact] [--edl FILE | --result FILE] INPUT OUTPUT\n"
    "\n"
    "Writes INPUT without its commercial breaks to OUTPUT, with all audio and subtitle\n"
    "streams, by stream copy (OUTPUT's extension picks the container; the input's when it\n"
    "names none).\n"
    "\n"
    "  --result FILE  the breaks as 'first - last' frame lines; a FILE ending in .edl is\n"
    "                 read as an edit list. Default: INPUT's own NAME.result.txt beside it\n"
    "                 or in OUTPUT's folder, else result.txt beside it when that is known\n"
    "                 to be INPUT's (the source.avs there opens INPUT)\n"
    "  --edl FILE     the breaks as an edit decision list ('start end action' in seconds;\n"
    "                 actions 0 and 3 are removed)\n"
    "  --exact        cut at the exact frames: the frames between a boundary and the next key\n"
    "                 frame are re-encoded (MPEG-2 and H.264 video). Without it the cuts\n"
    "                 fall on the key frames nearest to the boundaries.\n";

// Returns 1 so that main can report and leave in one statement; a wrong number of file arguments
// gives 2 instead.
int Fail(const std::string& message) {
  std::fprintf(stderr, "vantrel-cut: %s\n", message.c_str());
  return 1;
}

// Ignores case in `s` only, so the suffix must be given in lower case: \"CUT.EDL\" ends with
// \".edl\".
bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

// Seconds from the first frame -> frames: a frame is in [start, end) when its middle is.
FrameRanges FramesOfTimes(const VideoLayout& layout, const TimeRanges& times) {
  const int32_t n = layout.FrameCount();
  const double unit = av_q2d(layout.timeBase);
  std::vector<double> middle(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    // Edit list times count from the first frame, while the recording's own clock may start
    // anywhere.
    const int64_t start = layout.frameTime[size_t(k)] - layout.frameTime[0];
    // At 25 frames per second in a 1/90000 time base, frame 10 starts at 36000 and lasts 3600, so
    // its middle is 37800 ticks, or 0.42 s.
    middle[size_t(k)] = (double(start) + double(layout.FrameEnd(k) - layout.frameTime[size_t(k)]) / 2) * unit;
  }
  FrameRanges frames;
  for (const auto& [start, end] : times) {
    // Finds the first frame whose middle is not before the time. A break from 0.40 to 0.48 s
    // covers the middles 0.42 and 0.46 but not 0.50, which gives frames 10 and 11.
    const auto first = int32_t(std::lower_bound(middle.begin(), middle.end(), start) - middle.begin());
    const auto stop = int32_t(std::lower_bound(middle.begin(), middle.end(), end) - middle.begin());
    if (first >= n && start > 0) {
      // Frame n does not exist, so main's range check catches this entry and names the break as
      // too late.
      frames.emplace_back(n, n);  // reported as beyond the end
    } else if (stop > first) {
      // Ranges include their last frame. A break that covers no frame's middle adds nothing.
      frames.emplace_back(first, stop - 1);
    }
  }
  return frames;
}

std::string Seconds(int64_t ticks, AVRational timeBase) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", double(ticks) * av_q2d(timeBase));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr ToolOption kOptions[] = {
      {"--exact"},
      {"--edl", nullptr, OptionKind::Text},
      {"--result", nullptr, OptionKind::Text},
  };
  ToolArguments arguments;
  std::string badValue;
  const ArgumentsOutcome outcome = ParseToolArguments(argc, argv, kOptions, {}, &arguments, &badValue);
  // A negative status means that the arguments were fine and the run goes on.
  if (const int status = ExitStatusOf(outcome, "vantrel-cut", kUsage, badValue); status >= 0) return status;
  const bool exact = arguments.Has("--exact");
  // With at most one list accepted, Last below returns the only one given.
  if (arguments.Count("--edl") + arguments.Count("--result") > 1) return Fail("give either --edl or --result, once");
  const GivenOption* list = arguments.Has("--edl") ? arguments.Last("--edl") : arguments.Last("--result");
  std::string listPath = list ? list->text : "";
  // After --edl the extension does not matter; after --result it decides how the file is read.
  const bool edl = list && (list->option->name == std::string("--edl") || EndsWith(listPath, ".edl"));
  std::string input, output;
  const std::vector<std::string>& positional = arguments.positional;
  if (positional.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  input = positional[0];
  output = positional[1];
  std::error_code ec;
  std::string error;
  if (!fs::is_regular_file(input, ec)) return Fail("cannot read " + Quoted(input) + ": no such file");
  // Remembered because listPath is filled in next; the chosen file is named to the user later on.
  const bool chosen = listPath.empty();
  if (chosen) {
    listPath = ChooseResultFile(input, fs::path(output).parent_path().string(), &error);
    if (listPath.empty()) return Fail(error);
  }
  // The output must not replace a file this run reads, and the check comes before the slow reading
  // of the recording.
  const std::string refusal = OutputRefusal(output, {{input, "the input"},
                                                     {listPath, "the list of breaks " + Quoted(listPath)},
                                                     {MediaIndexPathBeside(input), "the frame index of the input"}});
  if (!refusal.empty()) return Fail(refusal);

  FrameRanges frames;
  TimeRanges times;
  // Fills only one of the two lists. Edit list times can be turned into frames only once the
  // layout is known.
  if (!(edl ? ReadEdlFile(listPath, &times, &error) : ReadResultFile(listPath, &frames, &error))) return Fail(error);

  VideoLayout layout;
  if (!BuildVideoLayout(input, &layout, &error)) return Fail(error);
  const int32_t n = layout.FrameCount();
  if (layout.framesWithoutPacket > 0) {
    std::fprintf(stderr,
                 "vantrel-cut: note: %d of the %d frames of '%s' have no packet of their own (damaged data); "
                 "they stay with the frame before them, and no cut falls on them\n",
                 layout.framesWithoutPacket, n, MessageText(input).c_str());
  }
  // From here on both kinds of list are frame ranges and are treated alike.
  if (edl) frames = FramesOfTimes(layout, times);
  for (const auto& [first, last] : frames) {
    // The last frame is included in a range, so n - 1 is the highest value allowed. A list
    // reaching further was probably made for another recording, so the run stops instead of
    // trimming it.
    if (last >= n) {
      if (edl) {
        return Fail(Quoted(listPath) + " has a break beyond the end of " + Quoted(input) + " (" +
                    Seconds(layout.FrameEnd(n - 1) - layout.frameTime[0], layout.timeBase) + " long)");
      }
      return Fail(Quoted(listPath) + " has the break " + std::to_string(first) + " - " + std::to_string(last) +
                  " beyond the end of " + Quoted(input) + " (frames 0 - " + std::to_string(n - 1) + ")");
    }
  }
  // Comes after the range check, so that the message above quotes a break as the list gave it.
  frames = NormalizeRanges(frames);
  if (chosen) std::printf("breaks from %s\n", Quoted(listPath).c_str());

  // Without --exact the plan may move or skip cuts, so the lines printed below are taken from the
  // plan and not from the list.
  const CutPlan plan = BuildCutPlan(layout, frames, exact);
  if (plan.parts.empty()) return Fail("the breaks of " + Quoted(listPath) + " leave nothing of " + Quoted(input));
  for (size_t i = 0; i < plan.parts.size(); ++i) {
    const CutPart& p = plan.parts[i];
    // The end of a part is exclusive, hence the - 1 in the message.
    std::printf("programme part %zu: frames %d - %d\n", i + 1, p.frames.first, p.frames.end - 1);
  }
  // A break with no key frame near it to cut at stays in; say so rather than pass in silence.
  for (const auto& [first, last] : frames) {
    bool removed = false;
    int32_t position = 0;
    // Walks the gaps between parts, from the end of one to the start of the next, with one extra
    // round for the gap after the last part up to frame n. With parts 0 - 99 and 200 - 299, the
    // gap found is 100 up to 200, so a break 100 - 199 counts as removed. A break that only partly
    // lies in a gap counts too.
    for (size_t i = 0; i <= plan.parts.size() && !removed; ++i) {
      const int32_t end = i < plan.parts.size() ? plan.parts[i].frames.first : n;
      removed = end > position && end > first && position <= last;  // a gap between parts meets it
      if (i < plan.parts.size()) position = plan.parts[i].frames.end;
    }
    if (!removed) {
      std::printf("note: the break %d - %d stays in: no key frame to cut at is near it (--exact cuts at the frame)\n",
                  first, last);
    }
  }

  std::string muxerError;
  // Given the final name rather than the temporary one, since the extension the user typed picks
  // the container. It comes before the file is created, so an unsupported format leaves nothing
  // behind.
  const char* muxer = ChooseMuxer(input, output, &muxerError);
  if (!muxer) return Fail(muxerError);

  OutputFile file;
  if (!file.Create(output, &error)) return Fail(error);
  // The muxer writes to the temporary path while messages show the name the user gave. Commit runs
  // only after WriteCut has succeeded, so a failed cut never takes OUTPUT's place.
  if (!WriteCut(input, {file.WritePath(), output}, muxer, layout, plan, &error) || !file.Commit(&error)) return Fail(error);
  // The figures are the plan's totals. They hold for the file because WriteCut fails unless every
  // planned video packet was written.
  std::printf("wrote '%s': %d frames (%s) in %zu parts, %s removed\n", MessageText(output).c_str(), plan.keptFrames,
              Seconds(plan.keptDuration, layout.timeBase).c_str(), plan.parts.size(),
              Seconds(plan.removedDuration, layout.timeBase).c_str());
  return 0;
}
