// Error values: texts, kinds with their detail, and the chain of causes that a caller walks.
#include "shared/errors/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace position::errors {
namespace {

// The texts along the chain, from `e` to its deepest cause.
std::vector<std::string> ChainTexts(const Error& e) {
  std::vector<std::string> texts;
  // Follows Cause until it returns nullptr, so the first entry is e's own text and the last is the
  // root's.
  for (const Error* p = &e; p != nullptr; p = p->Cause()) texts.push_back(p->Text());
  return texts;
}

TEST(Error, PlainErrorHasTextAndNothingElse) {
  const Error e("connection refused");
  EXPECT_EQ(e.Text(), "connection refused");
  EXPECT_EQ(e.Kind(), Kind::kNone);
  EXPECT_EQ(e.Detail(), "");
  EXPECT_EQ(e.Cause(), nullptr);
}

TEST(Error, KindAndDetailAreKept) {
  const Error e("HTTP status 503", Kind::kHttpStatus, "503");
  EXPECT_EQ(e.Text(), "HTTP status 503");
  EXPECT_EQ(e.Kind(), Kind::kHttpStatus);
  EXPECT_EQ(e.Detail(), "503");
}

TEST(Error, WrapPrefixesTheContextAndKeepsTheCauseWhole) {
  const Error cause("timeout", Kind::kDeadlineExceeded, "5s");
  const Error wrapped = Error::Wrap(cause, "dial ccu1:2947");
  EXPECT_EQ(wrapped.Text(), "dial ccu1:2947: timeout");
  // Wrap gives the new error no kind of its own; the kind stays on the cause, where Find still
  // reaches it.
  EXPECT_EQ(wrapped.Kind(), Kind::kNone);
  ASSERT_NE(wrapped.Cause(), nullptr);
  EXPECT_EQ(wrapped.Cause()->Text(), "timeout");
  EXPECT_EQ(wrapped.Cause()->Kind(), Kind::kDeadlineExceeded);
  EXPECT_EQ(wrapped.Cause()->Detail(), "5s");
}

TEST(Error, WithCauseKeepsTheTextExactly) {
  // Unlike Wrap, WithCause adds no context or separator, yet the cause is still the second link of
  // the chain.
  const Error e = Error::WithCause("failed to write line to spool file", Error("No space left"));
  EXPECT_EQ(e.Text(), "failed to write line to spool file");
  EXPECT_EQ(ChainTexts(e),
            (std::vector<std::string>{"failed to write line to spool file", "No space left"}));
}

TEST(Error, WrapWithEmptyContextStillAddsTheSeparator) {
  // An empty context is not special-cased: the text is "" + ": " + "x".
  EXPECT_EQ(Error::Wrap(Error("x"), "").Text(), ": x");
}

TEST(Error, ChainOfThreeIsWalkedToTheRoot) {
  const Error root("EOF", Kind::kEndOfStream);
  const Error mid = Error::Wrap(root, "read sentence");
  const Error top = Error::Wrap(mid, "antenna 1");
  // Each Wrap prefixes its context to the whole text below it, so the top text repeats every
  // level's context.
  EXPECT_EQ(top.Text(), "antenna 1: read sentence: EOF");
  EXPECT_EQ(ChainTexts(top), (std::vector<std::string>{"antenna 1: read sentence: EOF",
                                                       "read sentence: EOF", "EOF"}));
}

TEST(Error, FindReachesAKindBelowWrappedContexts) {
  const Error root("read 0 bytes", Kind::kStopped, "stop requested");
  // Two links without a kind sit above the root, one from WithCause and one from Wrap, so Find has
  // to pass both.
  const Error chain = Error::Wrap(Error::WithCause("read sentence", root), "antenna 1");
  const Error* found = chain.Find(Kind::kStopped);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Text(), "read 0 bytes");
  EXPECT_EQ(found->Detail(), "stop requested");

  // Find checks the error itself first, so the root finds itself. A kind absent from the chain, or
  // a plain error without a cause, gives nullptr.
  EXPECT_EQ(root.Find(Kind::kStopped), &root);
  EXPECT_EQ(chain.Find(Kind::kNotSupported), nullptr);
  EXPECT_EQ(Error("plain").Find(Kind::kStopped), nullptr);
}

TEST(Error, CopiesShareTheCauseAndOutliveTheOriginal) {
  const Error* causeInCopy = nullptr;
  // Error has no default constructor, so the copy starts from an empty text that the assignment
  // replaces.
  Error copy("");
  {
    const Error original = Error::Wrap(Error("disk full"), "spool");
    // The copy shares the representation, so the cause it reaches stays alive after original
    // leaves the block.
    copy = original;
    causeInCopy = copy.Cause();
  }
  ASSERT_NE(causeInCopy, nullptr);
  EXPECT_EQ(copy.Cause(), causeInCopy);
  EXPECT_EQ(copy.Cause()->Text(), "disk full");
}

// The texts are shared between copies and left behind by a move: the error moved from must still
// read as an empty error, not fail.
TEST(Error, MovedFromErrorReadsAsEmpty) {
  Error original("disk full", Kind::kTooLarge, "/var/spool");
  // The move takes the shared pointer, leaving original with a null representation that each
  // accessor reads as empty text, kNone and no cause.
  const Error moved = std::move(original);
  EXPECT_EQ(moved.Text(), "disk full");
  EXPECT_EQ(moved.Find(Kind::kTooLarge), &moved);
  EXPECT_EQ(original.Text(), "");           // NOLINT(bugprone-use-after-move): what is checked
  EXPECT_EQ(original.Kind(), Kind::kNone);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(original.Detail(), "");         // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(original.Cause(), nullptr);
  EXPECT_EQ(original.Find(Kind::kTooLarge), nullptr);
}

TEST(Errorf, FormatsPrintfStyle) {
  struct Case {
    Error got;
    std::string want;
  };
  // Cases cover plain text, a string with an int, rounding to one place (87.26 to 87.3), an
  // escaped percent sign and a 5000-byte argument.
  const Case cases[] = {
      {Errorf("plain"), "plain"},
      {Errorf("%s:%d", "ccu1", 2947), "ccu1:2947"},
      {Errorf("%.1f km/h", 87.26), "87.3 km/h"},
      {Errorf("100%% sure"), "100% sure"},
      {Errorf("%s", std::string(5000, 'x').c_str()), std::string(5000, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.Text(), c.want);
    EXPECT_EQ(c.got.Cause(), nullptr);
    EXPECT_EQ(c.got.Kind(), Kind::kNone);
  }
}

}  // namespace
}  // namespace position::errors
