#include "channels/TextCutter.h"

#include <algorithm>

namespace {
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
// A character has at most three continuation bytes.
constexpr std::size_t kMaxContinuations = 3;
}  // namespace

StringArray CutText(const String& text, std::size_t maxBytes) {
  if (text.empty() || maxBytes == 0) return {text};
  StringArray pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(start + maxBytes, text.size());
    if (end < text.size()) {
      // Step back to the lead byte of the character that the cut would split.
      std::size_t cut = end;
      while (cut > start && end - cut < kMaxContinuations &&
             IsContinuation(static_cast<unsigned char>(text[cut]))) {
        --cut;
      }
      if (cut > start && !IsContinuation(static_cast<unsigned char>(text[cut]))) end = cut;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}
