// Compiling the system's regular expressions (RE2 syntax, UTF-8, leftmost-first) and walking
// their matches the way the text helpers report and replace them.
#pragma once

#include <re2/re2.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// The compiled pattern; a pattern that does not compile ends the process with a log line,
// since every pattern of the system is a fixed text.
std::unique_ptr<re2::RE2> CompilePattern(const std::string& pattern);

// Calls found with [whole match, group 1, ...] for each successive non-overlapping match from
// left to right (a group that took no part has a null data()). Each search continues after
// the previous match; an empty match right after the previous match is skipped.
void ForEachMatch(const re2::RE2& re, std::string_view text,
                  const std::function<void(std::span<const re2::StringPiece> groups)>& found);
