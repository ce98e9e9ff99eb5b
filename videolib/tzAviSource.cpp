// Placeholder until the AVI source lands: every open fails with code 2.
#include "videolib/tzAviSource.h"

#include "videolib/tzText.h"

tzAviSource::tzAviSource() = default;
tzAviSource::~tzAviSource() { Close(); }
int tzAviSource::Open(const char*, bool, bool) { return 2; }
int tzAviSource::ReadFrame(unsigned char*, int) { return 10; }
int tzAviSource::ReadNextFrame(unsigned char*) { return 0; }
int tzAviSource::ReadVideoFrame(tzVideoFrame&, int) { return 10; }
int tzAviSource::ReadNextVideoFrame(tzVideoFrame&) { return 0; }
int tzAviSource::Close() { return 0; }
void tzAviSource::GetDescription(char* text, int size) { tzFormatText(text, size, "%s", ""); }
void tzAviSource::GetFormatDescription(char* text, int size) { tzFormatText(text, size, "%s", ""); }
void tzAviSource::GetErrorText(int, char* text, int size) {
  tzFormatText(text, size, "%s",
               "Failed to open file! File is missed or corrupted or required codecs are not installed.");
}
bool tzAviSource::IsBadFrameNumber(int) { return true; }
bool tzAviSource::IsEndOfStream() { return true; }
int tzAviSource::GetWidth() { return 0; }
int tzAviSource::GetHeight() { return 0; }
int tzAviSource::GetColorType() { return 0; }
int tzAviSource::GetRate() { return 0; }
int tzAviSource::GetScale() { return 1; }
int tzAviSource::GetFrameCount() { return 0; }
int tzAviSource::GetPosition() { return 0; }
const char* tzAviSource::GetOpenErrorDetail() const { return ""; }
