#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// Console progress of the long passes over frames or shots.
//
// The bar: 78 '#' marks on standard output, reset by each pass with the last index it will
// report. Update(index) reports the pass's position in its own order. Advance(items) reports
// items finished by worker threads in any order and may be called from any thread, in the
// units of that index. The bar shows the further of the two: a pass whose workers measure
// frames ahead of the in-order step that consumes them (which waits for each worker's share
// in turn) fills as the work is done rather than when its last share is consumed. Only
// Update ends the bar's line, once the pass itself has reached its last index.
//
// The status line: "[2/4] matching logo  37%  1:05 left" on standard error, redrawn in place
// at most every `statusInterval` seconds. With StatusLine::Auto it is drawn only when
// standard error is a terminal; with Always (the --progress option) also into a file or
// pipe, as one plain line every few seconds; never with Never. When standard output is the
// same terminal, the percentage and time left are drawn right of the marks instead and moved
// out of their way, so the bar's bytes on standard output stay exactly as they were.
struct ProgressBar {
  enum class StatusLine { Auto, Always, Never };

  ProgressBar() = default;
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  int32_t width = 78;
  double fraction = 0.0;
  double nextMark = 0.0125;
  int32_t last = 0;
  int32_t current = 0;
  StatusLine statusLine = StatusLine::Auto;
  double statusInterval = 0.25;

  void Reset(int32_t lastIndex);
  void Update(int32_t index);
  void Advance(int64_t items);
  // Names the stage the next Reset begins (number counts from 1 up to count).
  void BeginStage(const std::string& name, int number, int count);
  // Removes the status line from the terminal (the bar's own line feed does this too).
  void ClearStatus();

 private:
  void Show(double reached, bool ended);  // with `lock` held
  void DrawStatus(double reached, bool ended, bool force);
  std::string StatusText(double reached, bool withStage) const;

  std::mutex lock;
  std::atomic<int64_t> advanced{0};
  int marks = 0;             // '#' printed since Reset
  double started = 0.0;      // time of Reset, seconds
  double lastDrawn = -1e9;   // time of the last status line
  bool statusShown = false;  // a status line is on the terminal
  bool stderrTerminal = false;
  bool sharedTerminal = false;  // standard output is a terminal too
  std::string stageName;
  int stageNumber = 0;
  int stageCount = 0;
};

// A duration as m:ss, or h:mm:ss from an hour on, rounded to the second.
std::string FormatDuration(double seconds);
