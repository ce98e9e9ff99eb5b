#pragma once

// Exit statuses of vantrel, so that scripts and recording hooks can tell a completed run
// from one that ended early.
enum ExitStatus : int {
  kExitOk = 0,              // the run completed and wrote its results
  kExitInputFailed = 1,     // the input could not be opened or its source script not written
  kExitClassifierFailed = 2,  // logo.clf or nologo.clf missing or not well formed
  kExitResultsNotWritten = 3,  // the analysis ran, but a result file could not be written
  kExitWouldReplaceInput = 4,  // an output would replace an input; nothing was analysed
  kExitUsage = 64,             // a mistake on the command line
};
