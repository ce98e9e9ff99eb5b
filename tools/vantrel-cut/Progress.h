#pragma once
#include <cstdint>
#include <string>

// "reading: 45%" on standard output, over itself on a terminal and one line per tenth
// otherwise, shown once the work has taken more than a second.
class Progress {
 public:
  Progress(std::string what, int64_t total);
  ~Progress();
  void Update(int64_t done);
  void Done();

 private:
  std::string what;
  int64_t total;
  int64_t startNs;
  bool terminal;
  bool shown = false;
  bool finished = false;
  int last = -1;
};
