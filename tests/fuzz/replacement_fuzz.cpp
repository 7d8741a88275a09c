// Fuzzes the "$" replacement expander and String::MatchReplace over a fixed set of patterns
// (the system's patterns are fixed texts): any replacement and text expand without fault;
// a replacement without "$" is copied as it is; doubling every "$" makes any text literal;
// "$0" and "${0}" give the match itself and "${n}"/"${name}" the group's text.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <string>
#include <vector>

#include "basekit/Pattern.h"
#include "basekit/Replacement.h"
#include "basekit/String.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
const std::array<const char*, 8> kPatterns = {
    "(?P<word>[a-z]+)(\\d*)", "(a)|(b)", "x*", "(?P<名>\\p{Han}+)", "[\\r\\n]+", "", ".",
    "(?P<d>\\$)(?P<b>\\\\)?"};

std::string expand(std::string_view replacement, const re2::RE2& re,
                   std::span<const re2::StringPiece> groups) {
  std::string out;
  AppendExpanded(out, replacement, re, groups);
  return out;
}

std::string doubledDollars(std::string_view text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '$') out.push_back('$');
  }
  return out;
}

std::string_view textOf(const re2::StringPiece& group) {
  return group.data() ? std::string_view(group.data(), group.size()) : std::string_view();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const char* pattern = kPatterns[provider.ConsumeIntegralInRange<size_t>(0, kPatterns.size() - 1)];
  const String replacement = provider.ConsumeRandomLengthString(64);
  const String text = provider.ConsumeRemainingBytesAsString();

  const auto re = CompilePattern(pattern);
  const bool literal = replacement.find('$') == std::string::npos;
  const std::string escaped = doubledDollars(replacement);
  ForEachMatch(*re, text, [&](std::span<const re2::StringPiece> groups) {
    const std::string expanded = expand(replacement, *re, groups);
    if (literal) FUZZ_CHECK(expanded == replacement);
    FUZZ_CHECK(expand(escaped, *re, groups) == replacement);
    FUZZ_CHECK(expand("$0", *re, groups) == textOf(groups[0]));
    for (size_t i = 0; i < groups.size(); ++i) {
      FUZZ_CHECK(expand("${" + std::to_string(i) + "}", *re, groups) == textOf(groups[i]));
    }
    for (const auto& [name, index] : re->NamedCapturingGroups()) {
      FUZZ_CHECK(expand("${" + name + "}", *re, groups) == textOf(groups[index]));
    }
  });

  const String replaced = text.MatchReplace(pattern, replacement);
  if (literal) FUZZ_CHECK(replaced == text.MatchReplace(pattern, escaped));
  FUZZ_CHECK(text.MatchReplace(pattern, "$0") == text);
  FUZZ_CHECK(text.MatchReplace(pattern, "${0}") == text);
  return 0;
}
