/*
 * Rewrites arbitrary bytes as one readable line in a single pass: whole valid UTF-8 sequences are
 * copied unchanged, and a byte that starts none is escaped alone, so the scan picks up again at
 * the next byte.
 */
#include "tools/common/MessageText.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 character of more than one byte at text[at], or 0.
size_t Utf8Length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  // A sequence cut off by the end of the text counts as invalid, which also keeps the reads below
  // in bounds.
  if (n == 0 || at + n > text.size()) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points beyond U+10FFFF.
  if ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) > 0x9F) ||
      (lead == 0xF0 && byte(at + 1) < 0x90) || (lead == 0xF4 && byte(at + 1) > 0x8F))
    return 0;
  return n;
}

}  // namespace

std::string MessageText(const std::string& text, size_t limit) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    // Checked before each character, so no sequence or escape is split and the part before the
    // dots may pass the limit by three bytes.
    if (out.size() >= limit) return out + "...";
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += char(c);
    } else if (const size_t n = Utf8Length(text, at); n > 0) {
      out.append(text, at, n);
      at += n;
      continue;
    } else {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    }
    ++at;
  }
  return out;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  out += MessageText(text);
  out += '\'';
  return out;
}
