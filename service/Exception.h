// The delivery service's failure record: a step that cannot go on raises an Exception, and the
// recovery points (one order's delivery, one service cycle) tell it from any other failure.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "basekit/Error.h"
#include "basekit/SqlError.h"

class Exception : public std::exception {
 public:
  Exception(std::string msg, int32_t code, std::string type = "")
      : Msg(std::move(msg)), Code(code), Type(std::move(type)) {}

  // Raises this very record.
  [[noreturn]] void Throw() const { throw *this; }
  const char* what() const noexcept override { return Msg.c_str(); }

  std::string Msg;   // the reason in words, shown to the seller and stored with the order
  int32_t Code = 0;  // the reason as a number (the order status adds it to 10000 or 20000)
  std::string Type;  // "auth" (login lost), "order" (not deliverable now) or ""
};

// Raises an Exception with an empty Type.
[[noreturn]] void ThrowException(const std::string& msg, int32_t code);

// Returns when there is no error; otherwise raises an Exception with the error's text,
// code 10 and an empty Type.
void ThrowExceptionWhenError(const Err& err);
void ThrowExceptionWhenError(const SqlError& err);

// For a recovery point: none gives none, an Exception gives a copy of it, and any other
// failure is raised again unchanged (so it reaches the next recovery point out).
std::optional<Exception> CatchException(std::exception_ptr failure);
