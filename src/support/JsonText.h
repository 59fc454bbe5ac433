#pragma once
// Text for the one-line JSON summaries the benchmarks print for the scripts (BENCH_JSON ...).
#include <cstdio>
#include <string>

// `text` as a JSON string literal, quotes included: a path may hold any byte but NUL.
inline std::string jsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}
