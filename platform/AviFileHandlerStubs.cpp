// Placeholders until the handlers land: every open fails.
#include "platform/AviFileLayer.h"

// Has the same signature as the definitions in AviContainerFile.cpp and AviContainerStub.cpp, so a
// program can link only one of the three.
std::unique_ptr<AviFile> OpenAviContainerFile(const char*, std::string* error) {
  if (error) *error = "AVI files are not supported yet";
  return nullptr;
}
std::unique_ptr<AviFile> OpenScriptFile(const char*, std::string* error) {
  if (error) *error = "scripts are not supported yet";
  return nullptr;
}
std::unique_ptr<AviFile> OpenMediaFile(const char*, std::string* error) {
  if (error) *error = "recordings are not supported yet";
  return nullptr;
}
