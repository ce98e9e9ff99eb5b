/*
 * Builds text in fixed-size caller buffers, with one shared appender doing the bounded printf work
 * and keeping the size rule. Formatting from the start is appending to a buffer emptied first, and
 * an error text is an optional prefix with the message appended.
 */
#include "videolib/tzText.h"

#include <cstdio>
#include <cstring>

static void AppendV(char* text, int size, const char* format, va_list args) {
  if (!text || size <= 0) return;
  size_t used = strnlen(text, size_t(size));
  if (used >= size_t(size)) {  // not terminated: terminate at the end
    text[size - 1] = '\0';
    return;
  }
  // vsnprintf counts the terminator in its size: with size 8 and 5 characters held, 3 bytes
  // remain, so at most 2 more characters fit.
  vsnprintf(text + used, size_t(size) - used, format, args);
}

void tzFormatText(char* text, int size, const char* format, ...) {
  if (!text || size <= 0) return;
  text[0] = '\0';
  va_list args;
  va_start(args, format);
  AppendV(text, size, format, args);
  va_end(args);
}

void tzAppendText(char* text, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendV(text, size, format, args);
  va_end(args);
}

const char* tzErrorMessage(const char* const* table, int count, int code, const char* fallback) {
  if (code < 0 || code >= count) return fallback;
  return table[code];
}

void tzFormatErrorText(char* text, int size, bool writing, const char* path, const char* message) {
  if (!text || size <= 0) return;
  text[0] = '\0';
  if (path) {
    if (writing)
      tzFormatText(text, size, "Error when writing file \"%s\": ", path);
    else
      tzFormatText(text, size, "Error when reading file \"%s\": ", path);
  }
  tzAppendText(text, size, "%s", message);
}
