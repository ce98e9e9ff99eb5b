/*
 * Adapts one stream of the AVI file layer to the raw stream interface. The constructor copies the
 * layer's stream information and derives the kind from its type code; kind, length and range are
 * answered from that copy, while samples, key frames and the format are asked of the layer at each
 * call.
 */
#include "videolib/tzAviFileRawStream.h"

#include <algorithm>
#include <cstdint>

#include "mediatypes/tzFourCC.h"

tzAviFileRawStream::tzAviFileRawStream(AviFileStream* s, int i) : stream(s), information(), index(i) {
  if (stream) information = stream->Info();
  if (information.fccType == tzFourCC("vids"))
    kind = StreamKind::Video;
  else if (information.fccType == tzFourCC("auds"))
    kind = StreamKind::Audio;
  else
    kind = StreamKind::Other;
}

bool tzAviFileRawStream::IsVideo() { return kind == StreamKind::Video; }
bool tzAviFileRawStream::IsAudio() { return kind == StreamKind::Audio; }

bool tzAviFileRawStream::ReadSample(int n, void* buffer, int bufferSize, int* bytesRead) {
  int ignored = 0;
  // Callers may pass null for the count; the local stands in, so the code below can write through
  // the pointer.
  if (!bytesRead) bytesRead = &ignored;
  *bytesRead = 0;
  if (!stream) return false;
  return stream->Read(n, buffer, bufferSize, bytesRead) == 0;
}

bool tzAviFileRawStream::GetInfo(tzStreamInfo* info) {
  if (!info) return false;
  *info = information;
  return true;
}

// The nearest key frame at or before n is n itself exactly when n is a key frame.
bool tzAviFileRawStream::IsKeyFrame(int n) { return stream && stream->FindKeyFrameBefore(n) == n; }
int tzAviFileRawStream::GetLength() { return int(information.length); }
int tzAviFileRawStream::GetStart() { return int(information.start); }
// The end is inclusive: start 10 and length 5 give 14.
int tzAviFileRawStream::GetEnd() {
  // A damaged header's start can put the end beyond the int range: it is clamped into it.
  return int(std::clamp<int64_t>(int64_t(GetStart()) + GetLength() - 1, INT32_MIN, INT32_MAX));
}
int tzAviFileRawStream::GetFormatSize() { return stream ? stream->FormatSize() : 0; }

bool tzAviFileRawStream::ReadFormat(void* buffer, int bufferSize) {
  return stream && buffer && bufferSize > 0 && stream->ReadFormat(buffer, bufferSize);
}
