// Result<T>: holds a value or an error, never both, and gives each back as it was put in.
#include "shared/errors/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace position::errors {
namespace {

Result<int> Half(int v) {
  // Both the Error here and the int below convert implicitly to Result<int>.
  if (v % 2 != 0) return Errorf("%d is odd", v);
  return v / 2;
}

// A caller that adds its context to a failure below it.
Result<int> Quarter(int v) {
  Result<int> h = Half(v);
  // The rvalue error() moves the error out of h, and Wrap makes it the cause of the new "quarter:
  // ..." error.
  if (!h) return Error::Wrap(std::move(h).error(), "quarter");
  // A failure at the second step is returned as it is, without added context.
  return Half(*h);
}

TEST(Result, ValueOrError) {
  const Result<int> ok = Half(8);
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(static_cast<bool>(ok));
  EXPECT_EQ(*ok, 4);
  EXPECT_EQ(ok.value(), 4);
  EXPECT_EQ(ok.value_or(-1), 4);

  const Result<int> bad = Half(7);
  ASSERT_FALSE(bad.has_value());
  EXPECT_FALSE(static_cast<bool>(bad));
  EXPECT_EQ(bad.error().Text(), "7 is odd");
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, ErrorsPassUpWithTheirCauseReachable) {
  EXPECT_EQ(*Quarter(8), 2);
  const Result<int> r = Quarter(6);  // 6/2 = 3 is odd at the second step, so no context is added
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "3 is odd");
  EXPECT_EQ(r.error().Cause(), nullptr);

  const Result<int> wrapped = Quarter(5);
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().Text(), "quarter: 5 is odd");
  ASSERT_NE(wrapped.error().Cause(), nullptr);
  EXPECT_EQ(wrapped.error().Cause()->Text(), "5 is odd");
}

TEST(Result, MoveOnlyValueIsMovedOut) {
  // A move-only type works: the value is moved into the variant and taken out again through the
  // rvalue value().
  Result<std::unique_ptr<std::string>> r = std::make_unique<std::string>("fix");
  ASSERT_TRUE(r);
  EXPECT_EQ(**r, "fix");
  r->reset(new std::string("changed"));  // operator-> reaches the held value
  // The rvalue value() returns T&&, so the pointer is moved out and r is left holding a null
  // unique_ptr.
  std::unique_ptr<std::string> taken = std::move(r).value();
  EXPECT_EQ(*taken, "changed");
}

TEST(Result, ValueOrConvertsTheFallback) {
  const Result<std::string> bad = Error("no name");
  // value_or casts the const char* fallback to std::string; when a value is held, the fallback is
  // ignored.
  EXPECT_EQ(bad.value_or("unknown"), "unknown");
  const Result<std::string> ok = std::string("GNSS1");
  EXPECT_EQ(ok.value_or("unknown"), "GNSS1");
}

TEST(Result, ErrorCanBeMovedOutWithItsKind) {
  Result<std::vector<int>> r = Error("refused", Kind::kHttpStatus, "403");
  const Error e = std::move(r).error();
  EXPECT_EQ(e.Text(), "refused");
  EXPECT_EQ(e.Kind(), Kind::kHttpStatus);
  EXPECT_EQ(e.Detail(), "403");
}

TEST(ResultVoid, SuccessOrError) {
  // A default-constructed Result<void> holds no error, which means success.
  const Result<void> ok;
  EXPECT_TRUE(ok.has_value());
  EXPECT_TRUE(static_cast<bool>(ok));

  const Result<void> bad = Error::WithCause("write failed", Error("broken pipe"));
  EXPECT_FALSE(bad.has_value());
  EXPECT_FALSE(static_cast<bool>(bad));
  EXPECT_EQ(bad.error().Text(), "write failed");
  ASSERT_NE(bad.error().Cause(), nullptr);
  EXPECT_EQ(bad.error().Cause()->Text(), "broken pipe");

  Result<void> moved = Error("gone", Kind::kStopped);
  // Moving the error out of a Result<void> keeps its kind.
  const Error e = std::move(moved).error();
  EXPECT_EQ(e.Kind(), Kind::kStopped);
}

}  // namespace
}  // namespace position::errors
