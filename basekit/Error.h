// The system's error value: library calls return an Err (none when they succeeded) and the
// caller decides whether to raise it; the raised failure is the Error itself.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

// One failure, its text being what().
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error value or none.
using Err = std::optional<Error>;
