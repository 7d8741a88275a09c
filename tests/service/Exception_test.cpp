// The service failure: raising it, and telling it from any other failure at a recovery point.
#include "service/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
// Runs raise and returns what it threw as an exception_ptr, or null when it returned normally, so
// each test hands CatchException a captured failure.
std::exception_ptr caught(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(ExceptionTest, ThrowExceptionRaisesItWithAnEmptyType) {
  // With only a message and a code, ThrowException leaves Type empty, and what() gives the message
  // text.
  std::optional<Exception> e = CatchException(caught([] { ThrowException("库存不足", 0); }));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Msg, "库存不足");
  EXPECT_EQ(e->Code, 0);
  EXPECT_EQ(e->Type, "");
  EXPECT_STREQ(e->what(), "库存不足");
}

TEST(ExceptionTest, ThrowRaisesTheRecordUnchanged) {
  Exception order("错误的订单状态", 4, "order");
  std::optional<Exception> e = CatchException(caught([&] { order.Throw(); }));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Msg, "错误的订单状态");
  EXPECT_EQ(e->Code, 4);
  EXPECT_EQ(e->Type, "order");
}

TEST(ExceptionTest, ThrowExceptionWhenErrorBridgesErrorValues) {
  EXPECT_NO_THROW(ThrowExceptionWhenError(Err()));
  EXPECT_NO_THROW(ThrowExceptionWhenError(SqlError()));
  // A non-empty Err and a SqlError carrying code 5 both come back with Code 10 and an empty Type,
  // so the SqlError's own code is not kept; the empty values above raise nothing.
  for (auto raise : std::vector<std::function<void()>>{
           [] { ThrowExceptionWhenError(Err(Error("database is locked"))); },
           [] { ThrowExceptionWhenError(SqlError("database is locked", 5)); }}) {
    std::optional<Exception> e = CatchException(caught(raise));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Msg, "database is locked");
    EXPECT_EQ(e->Code, 10);
    EXPECT_EQ(e->Type, "");
  }
}

TEST(ExceptionTest, CatchExceptionGivesNoneForNone) {
  EXPECT_FALSE(CatchException(nullptr).has_value());
}

TEST(ExceptionTest, CatchExceptionRaisesAnyOtherFailureAgainUnchanged) {
  std::exception_ptr error = caught([] { throw Error("disk I/O error"); });
  try {
    CatchException(error);
    FAIL() << "passed a failure that is not an Exception";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "disk I/O error");
  }
  // Any other thrown type, even an int that is no exception class, passes through CatchException
  // as it was raised.
  EXPECT_THROW(CatchException(caught([] { throw 42; })), int);
}
}  // namespace
