#pragma once

struct RecordingAnalyzer;

// Prints the analyzer's commercial intervals and writes them to result.txt in the input's
// directory (replaced as a whole; a failure is reported and leaves no partial file, and an
// older result.txt is removed so that it is not taken for this run's). False when result.txt
// was not written.
[[nodiscard]] bool WriteResult(const RecordingAnalyzer& analyzer);
