/*
 * Raises service Exceptions and turns basekit and SQL errors into them, always with code 10.
 */
#include "service/Exception.h"

void ThrowException(const std::string& msg, int32_t code) { throw Exception(msg, code); }

void ThrowExceptionWhenError(const Err& err) {
  if (err) ThrowException(err->what(), 10);
}

void ThrowExceptionWhenError(const SqlError& err) {
  if (err) ThrowException(err.what(), 10);
}

// Only Exception has a catch clause, so any other failure escapes this function from the rethrow.
std::optional<Exception> CatchException(std::exception_ptr failure) {
  if (!failure) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    return e;
  }
}
