// Shared by the fuzzers: invariant checks (a broken one prints what broke and aborts, which
// libFuzzer reports as a crash with the input), a quiet log, and the checks that readers
// give back pieces of their input.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Written straight to the error descriptor: the log's stream may be silenced.
#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      dprintf(STDERR_FILENO, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

// The readers log every field they miss; on millions of inputs those lines would bury the
// fuzzer's own report. The log writes through the C error stream, libFuzzer and the
// sanitizers write to the descriptor, so only the log goes quiet.
inline void SilenceLog() {
  if (FILE* null = std::fopen("/dev/null", "w")) stderr = null;
}

inline bool IsPieceOf(std::string_view whole, std::string_view piece) {
  return whole.find(piece) != std::string_view::npos;
}

inline bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
