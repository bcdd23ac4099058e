// Status texts and the redaction of passwords in URLs.
#include "shared/itclient/http_status.h"

#include <gtest/gtest.h>

#include "shared/itclient/url.h"

namespace position::itclient {
namespace {

TEST(StatusText, ServerPhraseOrUsualOne) {
  EXPECT_EQ(StatusText(404, "Not Found"), "404 Not Found");
  EXPECT_EQ(StatusText(503, ""), "503 Service Unavailable");
  EXPECT_EQ(StatusText(503, "Busy"), "503 Busy");
  EXPECT_EQ(StatusText(599, ""), "599");
  EXPECT_EQ(StatusText(503, "  "), "503 Service Unavailable");
  EXPECT_EQ(StatusText(418, " I'm a teapot "), "418 I'm a teapot");
}

TEST(RedactUrl, HidesOnlyThePassword) {
  EXPECT_EQ(RedactUrl("http://user:secret@it:8080/v1/x"), "http://user:xxxxx@it:8080/v1/x");
  EXPECT_EQ(RedactUrl("http://user@it/v1"), "http://user@it/v1");
  EXPECT_EQ(RedactUrl("http://it:8080/v1/a@b:c"), "http://it:8080/v1/a@b:c");
  EXPECT_EQ(RedactUrl("http://u:p@ss@it/"), "http://u:xxxxx@it/");
  EXPECT_EQ(RedactUrl(""), "");
  EXPECT_EQ(RedactUrl("no scheme:pw@host"), "no scheme:pw@host");
}

}  // namespace
}  // namespace position::itclient
