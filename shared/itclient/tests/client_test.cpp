// The HTTP client against peers that misbehave below HTTP or speak TLS: a body without end is cut
// off, a kept-alive connection the server closed is replaced without the caller noticing, user
// information becomes Basic authorization, and https checks the server's certificate and name.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "shared/itclient/http_client.h"
#include "shared/itclient/tests/connect_proxy.h"
#include "shared/itclient/tests/raw_server.h"
#include "shared/itclient/tests/tls_server.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/scopedenv/scoped_env.h"

namespace position::itclient {
namespace {

using namespace std::chrono_literals;
using testing::RawServer;

constexpr std::chrono::milliseconds kTimeout{1000};
constexpr std::string_view kBody = R"({"a":1})";

// The body is read up to its cap, the status still counts, and the connection is not kept.
TEST(HttpClient, EndlessBodyIsCutOff) {
  for (const std::string head : {"HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n",
                                 "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
                                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "40000000\r\n"}) {
    RawServer server(head, RawServer::After::Endless);
    HttpClient client(kTimeout);
    for (int i = 0; i < 2; ++i) {
      auto res = client.Put(server.Url("/v1/x"), kBody);
      ASSERT_TRUE(res.has_value()) << head << res.error().Text();
      EXPECT_EQ(res->status, "200 OK");
    }
    EXPECT_EQ(server.Connections(), 2u) << head;
  }
}

TEST(HttpClient, KeptAliveConnectionIsReused) {
  RawServer server("HTTP/1.1 204 No Content\r\n\r\n", RawServer::After::Keep);
  HttpClient client(kTimeout);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(client.Put(server.Url("/v1/x"), kBody).has_value());
  EXPECT_EQ(server.Requests(), 5u);
  EXPECT_EQ(server.Connections(), 1u);
}

// The server closes each connection after its answer without saying so: the next request finds
// the kept connection dead and goes again on a new one.
TEST(HttpClient, ClosedIdleConnectionIsReplaced) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", RawServer::After::Close);
  HttpClient client(kTimeout);
  for (int i = 0; i < 3; ++i) {
    auto res = client.Put(server.Url("/v1/x"), kBody);
    ASSERT_TRUE(res.has_value()) << i << ": " << res.error().Text();
    std::this_thread::sleep_for(50ms);  // the close reaches the client's socket
  }
  EXPECT_EQ(server.Requests(), 3u);
  EXPECT_EQ(server.Connections(), 3u);
}

// The server closes a kept connection when the next request comes, before answering it: the
// request goes again on a new connection.
TEST(HttpClient, ConnectionClosedOnTheNextRequestIsReplaced) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", RawServer::After::KeepOnce);
  HttpClient client(kTimeout);
  for (int i = 0; i < 3; ++i) {
    auto res = client.Put(server.Url("/v1/x"), kBody);
    ASSERT_TRUE(res.has_value()) << i << ": " << res.error().Text();
  }
  EXPECT_EQ(server.Requests(), 3u);
  EXPECT_EQ(server.Connections(), 3u);
}

// A server that closes without answering on a fresh connection: a failure, not a second try.
TEST(HttpClient, CloseWithoutAnswerOnFreshConnectionFails) {
  RawServer server("", RawServer::After::Close);
  HttpClient client(kTimeout);
  auto res = client.Put(server.Url("/v1/x"), kBody);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().Text(), "PUT \"" + server.Url("/v1/x") + "\": read from 127.0.0.1:" +
                                    std::to_string(server.Port()) + ": end of stream");
  EXPECT_EQ(server.Connections(), 1u);
}

TEST(HttpClient, RefusedConnectionNamesThePeer) {
  const std::string port = std::to_string(httpserver::ClosedPort());
  HttpClient client(kTimeout);
  auto res = client.Put("http://user:secret@127.0.0.1:" + port + "/v1/x", kBody);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().Text(), "PUT \"http://user:xxxxx@127.0.0.1:" + port +
                                    "/v1/x\": dial tcp 127.0.0.1:" + port + ": Connection refused");
}

TEST(HttpClient, UserInformationBecomesBasicAuthorization) {
  httpserver::Server server;
  HttpClient client(kTimeout);
  const std::string url =
      "http://user:p%40ss%20w@127.0.0.1:" + std::to_string(server.Port()) + "/v1/x";
  ASSERT_TRUE(client.Put(url, kBody).has_value());
  ASSERT_TRUE(client.Put(server.Url("/v1/y"), kBody).has_value());
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Basic dXNlcjpwQHNzIHc=");
  EXPECT_EQ(reqs[0].Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_FALSE(reqs[1].Header("Authorization").has_value());
}

TEST(HttpClient, RelativeLocationIsResolved) {
  httpserver::Server server([](const httpserver::Request& r) {
    if (r.target == "/v1/start?a=1") return httpserver::Redirect(307, "next?b=2");
    if (r.target == "/v1/next?b=2") return httpserver::Redirect(308, "../top");
    return httpserver::Status(200);
  });
  HttpClient client(kTimeout);
  ASSERT_TRUE(client.Put(server.Url("/v1/start?a=1"), kBody).has_value());
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].target, "/v1/next?b=2");
  EXPECT_EQ(reqs[2].target, "/top");
  EXPECT_EQ(reqs[2].body, kBody);
}

TEST(HttpClient, HttpsWithATrustedCertificate) {
  testing::TlsServer server;
  ScopedEnv trust("SSL_CERT_FILE", server.CertificateFile());
  HttpClient client(kTimeout);
  for (int i = 0; i < 2; ++i) {
    auto res = client.Put(server.Url("/v1/x"), kBody);
    ASSERT_TRUE(res.has_value()) << res.error().Text();
    EXPECT_EQ(res->status, "204 No Content");
  }
  EXPECT_EQ(server.Requests(), 2u);
}

TEST(HttpClient, HttpsWithAnUntrustedCertificateFails) {
  testing::TlsServer server;
  ScopedEnv trust("SSL_CERT_FILE", std::nullopt);
  HttpClient client(kTimeout);
  auto res = client.Put(server.Url("/v1/x"), kBody);
  ASSERT_FALSE(res.has_value());
  const std::string port = std::to_string(server.Port());
  EXPECT_EQ(res.error().Text(), "PUT \"https://localhost:" + port +
                                    "/v1/x\": TLS handshake with localhost:" + port +
                                    ": certificate verify failed (SSL routines)");
  EXPECT_EQ(server.Requests(), 0u);
}

// The certificate is trusted but names localhost, not the address the URL gives.
TEST(HttpClient, HttpsWithAnotherHostNameFails) {
  testing::TlsServer server;
  ScopedEnv trust("SSL_CERT_FILE", server.CertificateFile());
  HttpClient client(kTimeout);
  auto res = client.Put("https://127.0.0.1:" + std::to_string(server.Port()) + "/v1/x", kBody);
  ASSERT_FALSE(res.has_value());
  EXPECT_NE(res.error().Text().find("certificate verify failed"), std::string::npos)
      << res.error().Text();
  EXPECT_EQ(server.Requests(), 0u);
}

// https through a proxy goes in a CONNECT tunnel to the server's name and port; the certificate is
// checked against the server's name, end to end, and the proxy's credentials go to the proxy only.
TEST(HttpClient, HttpsThroughAProxyUsesATunnel) {
  testing::TlsServer server("it.example");
  testing::ConnectProxy proxy;
  ScopedEnv trust("SSL_CERT_FILE", server.CertificateFile());
  HttpClient client(
      kTimeout, Proxies("", "http://proxyuser:pw@127.0.0.1:" + std::to_string(proxy.Port()), ""));
  const std::string hostPort = "it.example:" + std::to_string(server.Port());
  for (int i = 0; i < 2; ++i) {
    auto res = client.Put("https://" + hostPort + "/v1/x", kBody);
    ASSERT_TRUE(res.has_value()) << res.error().Text();
    EXPECT_EQ(res->status, "204 No Content");
  }
  EXPECT_EQ(server.Requests(), 2u);
  const auto heads = proxy.Heads();
  ASSERT_EQ(heads.size(), 1u) << "the tunnel is kept between requests";
  EXPECT_EQ(heads[0], "CONNECT " + hostPort + " HTTP/1.1\r\nHost: " + hostPort +
                          "\r\nProxy-Authorization: Basic cHJveHl1c2VyOnB3");
}

}  // namespace
}  // namespace position::itclient
