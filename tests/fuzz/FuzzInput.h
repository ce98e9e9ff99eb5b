#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Fuzz targets whose parser reads from a file write the input to a scratch file first.
// The file lives in the process's own temporary folder and is reused by every iteration.
const std::string& FuzzScratchFile(const char* name);
bool WriteFuzzInput(const std::string& path, const uint8_t* data, size_t size);

// Makes an empty folder of the process's own the working directory, once; later calls do
// nothing. Targets whose code reads files named relative to the working directory (the
// settings file, paths inside scripts) run there, so that nothing of the caller's folder is
// read or written.
void EnterFuzzWorkingDir();
