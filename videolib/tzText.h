#pragma once
#include <cstdarg>
#include <cstddef>

// Text results of the library are written into caller buffers: NUL-terminated, cut at the
// buffer's end, nothing written for a null buffer or a size of 0 or less.

// Writes the formatted text at the start of the buffer.
void tzFormatText(char* text, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Appends the formatted text after what the buffer already holds, within the space left.
void tzAppendText(char* text, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Looks up a message in a table indexed by error code, or `fallback` outside the table.
const char* tzErrorMessage(const char* const* table, int count, int code, const char* fallback);
// Writes "Error when reading file \"<path>\": " (or "... writing ...") when a path is held,
// followed by the message.
void tzFormatErrorText(char* text, int size, bool writing, const char* path, const char* message);

// A message table keyed by a named error code: each row names the code it tells, so that
// the table cannot drift from the codes (tzErrorTableInOrder checks it at compile time).
template <typename Code>
struct tzErrorText {
  Code code;
  const char* text;
};
template <typename Code, size_t N>
constexpr bool tzErrorTableInOrder(const tzErrorText<Code> (&table)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (int(table[i].code) != int(i)) return false;
  return true;
}
template <typename Code, size_t N>
const char* tzErrorMessage(const tzErrorText<Code> (&table)[N], int code, const char* fallback) {
  if (code < 0 || size_t(code) >= N) return fallback;
  return table[code].text;
}
