#pragma once
// The scan behind a media index: the platform's own unit, used by MediaIndex.cpp.
#include <memory>
#include <string>

#include "platform/MediaIndex.h"

// Indexes the recording at path anew; null with the reason in *why.
std::shared_ptr<MediaIndex> ScanMediaIndex(const std::string& path, const MediaSourceOptions& options,
                                           std::string* why);
