// Placeholder until the AVI container handler lands.
#include "platform/AviFileLayer.h"

std::unique_ptr<AviFile> OpenAviContainerFile(const char*, std::string* error) {
  if (error) *error = "AVI files are not supported yet";
  return nullptr;
}
