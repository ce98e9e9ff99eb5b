#pragma once
#include <string>

// FFmpeg's text for one of its error codes ("Invalid data found when processing input").
std::string AvErrorText(int code);
