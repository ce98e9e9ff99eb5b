#pragma once
// Text from files and the command line, fit for a one-line message.
#include <cstddef>
#include <string>

// `text` with every byte that is neither printable ASCII nor part of a valid UTF-8 character
// written as \xNN (a backslash as \\), and cut to about `limit` characters with "..." when
// longer, so that a binary or huge name or line cannot flood or garble the terminal.
std::string MessageText(const std::string& text, size_t limit = 160);

// MessageText(text) in single quotes: "'rec.ts'".
std::string Quoted(const std::string& text);
