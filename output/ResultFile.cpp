/*
 * Prints each commercial interval and collects the same lines as the text that replaces
 * result.txt; without intervals the file is still written, but empty.
 */
#include "output/ResultFile.h"

#include <cstdio>
#include <string>

#include "core/OutputFiles.h"
#include "core/RecordingAnalyzer.h"

bool WriteResult(const RecordingAnalyzer& analyzer) {
  std::string text;
  for (const auto& [first, last] : analyzer.commercialIntervals) {
    std::printf("commercial interval: %d - %d\n", first, last);
    AppendFormat(text, "%d - %d\n", first, last);
  }
  const std::string path = analyzer.inputDirectory + "result.txt";
  if (WriteFileAtomically(path, text)) return true;
  RemoveStaleResult(path);
  return false;
}
