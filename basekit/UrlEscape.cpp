/*
 * Percent-encodes a query text byte by byte. Unreserved bytes pass through, a blank becomes "+",
 * and every other byte becomes "%" and two uppercase hex digits.
 */
#include "basekit/UrlEscape.h"

namespace {
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}
}  // namespace

std::string QueryEscape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high four bits pick the first digit, so byte 0xE4 gives "%E4".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}
