#pragma once
#include <string>

// The detector's list of breaks for `input` when no --result or --edl names one:
//  1. <name>.result.txt of the recording itself (<name> as vantrel names its results: the
//     stem, or the whole file name when a recording of the same stem lies beside it), beside
//     the recording or in `outputFolder`. When both places hold one and they differ, the
//     choice is the user's.
//  2. Otherwise result.txt beside the recording, but only when it is known to be this
//     recording's: the source.avs beside it opens this recording, and result.txt was written
//     after it (a later run on another recording rewrites source.avs first).
// Returns the path, or "" with a one-line reason in *why.
std::string ChooseResultFile(const std::string& input, const std::string& outputFolder, std::string* why);
