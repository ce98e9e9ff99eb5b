#pragma once
#include <string>
#include <vector>

// Where the program finds its shipped data (the classifier files) when it is run from any
// folder: the working folder first, so a run in a folder with its own logo.clf and
// nologo.clf uses those; then the user's data folder, $XDG_DATA_HOME/vantrel (else
// ~/.local/share/vantrel); last the installation's share/vantrel, found beside the bin/
// folder of the running program, so an installation under any prefix (or an unpacked
// package) finds its own files.
//
// Each folder is returned with a trailing "/"; the working folder is "./".
std::vector<std::string> DataFolders();

// The installation's share/vantrel/ for the program at `executable` (its bin/ folder's
// sibling), or "" when the path has no folder part.
std::string InstalledDataFolder(const std::string& executable);

// The first of `folders` that holds a file named `name`, or "" when none does.
std::string FindDataFolder(const std::vector<std::string>& folders, const std::string& name);

// The folders as one line for messages: "./, /home/u/.local/share/vantrel/, /usr/share/vantrel/".
std::string JoinFolders(const std::vector<std::string>& folders);
