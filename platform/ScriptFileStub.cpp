// Placeholder until the frame server's script and media handlers land.
#include "platform/AviFileLayer.h"

std::unique_ptr<AviFile> OpenScriptFile(const char*, std::string* error) {
  if (error) *error = "scripts are not supported yet";
  return nullptr;
}
std::unique_ptr<AviFile> OpenMediaFile(const char*, std::string* error) {
  if (error) *error = "recordings are not supported yet";
  return nullptr;
}
