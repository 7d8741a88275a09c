// Text forms shared by the fakes, on Linux and in the Win32 fake IM client (standard library
// only): decoding a form or query value, and the escaped form of a transcript text.
#pragma once

#include <string>

inline int FakeHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" is a blank and %XX a byte; anything else stays.
inline std::string FormDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && FakeHexValue(text[i + 1]) >= 0 &&
               FakeHexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(FakeHexValue(text[i + 1]) * 16 + FakeHexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One line per text: backslash, CR, LF and tab written as \\, \r, \n and \t.
inline std::string TranscriptEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}
