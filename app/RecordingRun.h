#pragma once
#include <string>

#include "app/CommandLine.h"

// How one recording's run ended: the exit status it asks for (app/ExitStatus.h) and whether
// any break was found.
struct RecordingOutcome {
  int status = 0;
  bool breaksFound = false;
};

// One recording of an option call. Its outputs take the recording's name (or
// --output-filename) in the output folder: <name>.result.txt, <name>.Result.avs (and
// Commercial.avs, DebugScript.avs as the settings select them), the sidecars <name>.edl,
// <name>.ffmeta and <name>.txt, <name>.timeline.png, and every debug file as <name>.<file>.
//
// The run works in a private folder of its own below $TMPDIR (else /tmp): the source script
// is written there, the stages write their results and debug files there, and each file is
// then published into the output folder under the recording's name, atomically. So no two
// runs, in one folder or not, ever read or write each other's files, and no run needs a
// lock. The published scripts hold the source line themselves instead of importing the
// private source script, which is removed with the folder (a folder that a killed run left is
// removed by the next run) (--keep-source-script publishes
// it as <name>.source.avs, and the scripts then import that).
RecordingOutcome RunRecording(const CommandLine& line, const std::string& input);

// The output folder of a recording: --output-dir when given; else the recording's folder when
// it can be written, else the working folder. "" with the reason in *why when the chosen
// folder does not exist or cannot be written.
std::string OutputFolderFor(const std::string& requested, const std::string& input, std::string* why);

// After a plain call has written result.txt and Result.avs beside the recording, the same
// under the recording's own names beside them (<name>.result.txt, <name>.Result.avs with the
// source line in place of the shared source.avs, which the next run in the folder rewrites).
bool WriteNamedCopies(const std::string& input, const std::string& folder, const std::string& scriptPath);

// True when a plain call could not write its source script or results beside `input` (a
// recording, not a script, in a folder that cannot be written) but could write them into
// the working folder.
bool BetterInWorkingFolder(const std::string& input);

// Checks before anything is written that the input can be read: one line on standard error
// naming the input and why, and false, when it is missing, a folder, or unreadable.
bool InputReadable(const std::string& input);
