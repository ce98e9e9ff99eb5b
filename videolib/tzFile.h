#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/FileHandle.h"

using tzFilePtr = FilePtr;

inline tzFilePtr tzOpenFile(const char* path, const char* mode) { return tzFilePtr(std::fopen(path, mode)); }

// Opens a file for reading only when it is a plain file. A folder, pipe, socket or device is
// refused without waiting on it (a pipe would block until someone writes to it): null with
// `refused` set to the reason ("it is a folder", "it is not a plain file"). Null with
// `refused` empty when the file cannot be opened at all; errno then says why.
tzFilePtr tzOpenPlainFile(const char* path, std::string& refused);

// Size of an open file in bytes (the position is moved to the start), or -1.
int64_t tzFileSize(FILE* f);

// A copy of a path, or null when memory runs out.
std::unique_ptr<std::string> tzCopyPath(const char* path);
