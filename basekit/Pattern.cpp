/*
 * Compiles fixed patterns, ending the process on a bad one, and walks successive matches, stepping
 * past each empty match by one UTF-8 character so the scan always advances.
 */
#include "basekit/Pattern.h"

#include <vector>

#include "basekit/Log.h"
#include "charsetkit/Utf8.h"

std::unique_ptr<re2::RE2> CompilePattern(const std::string& pattern) {
  re2::RE2::Options options;
  // The error goes into the fatal log line instead.
  options.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(pattern, options);
  if (!re->ok()) LogFatal("invalid pattern \"" + pattern + "\": " + re->error());
  return re;
}

void ForEachMatch(const re2::RE2& re, std::string_view text,
                  const std::function<void(std::span<const re2::StringPiece> groups)>& found) {
  std::vector<re2::StringPiece> groups(1 + re.NumberOfCapturingGroups());
  const re2::StringPiece whole(text.data(), text.size());
  const int count = static_cast<int>(groups.size());
  size_t pos = 0;
  bool hadMatch = false;
  size_t previousEnd = 0;
  while (pos <= text.size()) {
    // Searching the whole text from pos, not a substring, lets anchors and word boundaries see the
    // text before pos.
    if (!re.Match(whole, pos, text.size(), re2::RE2::UNANCHORED, groups.data(), count)) break;
    const size_t start = static_cast<size_t>(groups[0].data() - text.data());
    const size_t end = start + groups[0].size();
    // With "a*" on "ab": "a" at 0-1 is reported, the empty match at 1 is skipped, and the empty
    // match at 2 is reported.
    const bool skip = start == end && hadMatch && start == previousEnd;
    pos = end;
    if (start == end) {
      // An empty match: the next search starts one character further on.
      const auto rest = std::span<const uint8_t>(
          reinterpret_cast<const uint8_t*>(text.data()) + end, text.size() - end);
      // At the end of the text, pos passes text.size() and the loop ends.
      pos += end < text.size() ? DecodeUtf8(rest).size : 1;
    }
    hadMatch = true;
    previousEnd = end;
    if (!skip) found(groups);
  }
}
