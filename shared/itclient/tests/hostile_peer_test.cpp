// IT back ends that misbehave, one row each: the outcome a delivery must give (success, or the
// failure text), whether the connection may carry the next delivery, and two bounds that hold for
// every row: the delivery ends by its 1 s deadline (with slack for a loaded machine; the deadline
// is what is checked, not speed), and the heap the delivering thread holds stays small while the
// peer sends megabytes (AllocMeter: bytes allocated through operator new on that thread, at their
// peak during the delivery and what is still held after it).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shared/itclient/put_sender.h"
#include "shared/itclient/records.h"
#include "shared/itclient/tests/alloc_meter.h"
#include "shared/itclient/tests/raw_server.h"
#include "shared/itclient/tests/tls_server.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/scopedenv/scoped_env.h"

namespace position::itclient {
namespace {

using namespace std::chrono_literals;
using testing::RawServer;

const TsbHeader kMessage{"4711", "t"};
constexpr auto kSlack = 1000ms;
// The receive buffer's limit and the parser's own state fit in this; the peers below send far
// more than this within the deadline.
constexpr long long kPeakBound = 256 * 1024;
// What a delivery may leave behind: a kept connection's state, the de-duplicator's memory.
constexpr long long kHeldBound = 16 * 1024;

// The peers of one row and the URL the sender uses.
struct Peer {
  std::unique_ptr<RawServer> raw;
  std::unique_ptr<httpserver::Server> http;
  std::unique_ptr<httpserver::Server> target;  // where a redirect leads
  std::unique_ptr<testing::TlsServer> tls;
  // The trust store OpenSSL reads from SSL_CERT_FILE, for a row whose server speaks TLS.
  std::unique_ptr<ScopedEnv> trust;
  ProxySettings proxy;  // the sender's proxies
  std::string url;
  std::uint16_t port = 0;  // of the peer named in the failure text
};

std::string Repeat(std::string_view piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

RawServer::Options Delayed(std::chrono::milliseconds delay) {
  RawServer::Options o;
  o.delay = delay;
  return o;
}

RawServer::Options Then(std::string more, std::chrono::milliseconds pause = 0ms) {
  RawServer::Options o;
  o.more = std::move(more);
  o.pause = pause;
  return o;
}

void Raw(Peer& p, std::string answer, RawServer::After after,
         RawServer::Options options = RawServer::Options{}) {
  p.raw = std::make_unique<RawServer>(std::move(answer), after, std::move(options));
  p.url = p.raw->Url("/v1/x");
  p.port = p.raw->Port();
}

struct Row {
  const char* name;
  std::function<void(Peer&)> make;
  // Empty: a success. Otherwise the error, with {url} and {port} standing for the peer's.
  std::string failure;
  // Connections the peer saw after two deliveries: 1 when the first one's connection is used
  // again, 2 when it had to be closed; 0 when not checked.
  std::size_t connectionsAfterTwo = 0;
};

const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

const Row kRows[] = {
    {"slow head",
     [](Peer& p) {
       Raw(p, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", RawServer::After::Keep,
           Delayed(2000ms));
     },
     "failed to PUT GNSSData to IT: PUT \"{url}\": read from 127.0.0.1:{port}: timed out after "
     "1000 ms"},
    {"slow body",
     [](Peer& p) {
       Raw(p, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", RawServer::After::Late,
           Then("0123456789", 2000ms));
     },
     "", 2},
    {"truncated body",
     [](Peer& p) {
       Raw(p, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", RawServer::After::Close);
     },
     "", 2},
    {"no Content-Length on a kept connection",
     [](Peer& p) { Raw(p, "HTTP/1.1 200 OK\r\n\r\nsome body", RawServer::After::Keep); }, "", 2},
    // The buffer that took the head is given back although the connection stays.
    {"a large head on a kept connection",
     [](Peer& p) {
       Raw(p,
           "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(60 * 1024, 'p') +
               "\r\nContent-Length: 0\r\n\r\n",
           RawServer::After::Keep);
     },
     "", 1},
    // The head is read up to 64 KiB, then the exchange fails: a head has no need of more.
    {"a head beyond 64 KiB",
     [](Peer& p) {
       Raw(p,
           "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(70 * 1024, 'p') +
               "\r\nContent-Length: 0\r\n\r\n",
           RawServer::After::Keep);
     },
     "failed to PUT GNSSData to IT: PUT \"{url}\": read from 127.0.0.1:{port}: header limit "
     "exceeded"},
    {"a head without end",
     [](Peer& p) {
       Raw(p, "HTTP/1.1 200 OK\r\n", RawServer::After::Endless,
           Then(Repeat("X-Header: value\r\n", 16384)));
     },
     "failed to PUT GNSSData to IT: PUT \"{url}\": read from 127.0.0.1:{port}: header limit "
     "exceeded"},
    {"endless body",
     [](Peer& p) {
       Raw(p, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n", RawServer::After::Endless);
     },
     "", 2},
    // Complete at once: the connection stays usable.
    {"chunked body with extensions",
     [](Peer& p) {
       Raw(p, kChunked + "5;name=value\r\nhello\r\n0;last\r\nX-Check: 1\r\n\r\n",
           RawServer::After::Keep);
     },
     "", 1},
    {"endless chunk-size line",
     [](Peer& p) {
       Raw(p, kChunked, RawServer::After::Endless, Then(std::string(16 * 1024, 'f')));
     },
     "", 2},
    {"endless chunk extension",
     [](Peer& p) {
       Raw(p, kChunked + "5;x=", RawServer::After::Endless, Then(Repeat("abcdefgh", 16384)));
     },
     "", 2},
    {"endless trailers",
     [](Peer& p) {
       Raw(p, kChunked + "5\r\nhello\r\n0\r\n", RawServer::After::Endless,
           Then(Repeat("X-Trailer: value\r\n", 16384)));
     },
     "", 2},
    {"a flood of 1xx answers",
     [](Peer& p) {
       Raw(p, "", RawServer::After::Endless, Then(Repeat("HTTP/1.1 100 Continue\r\n\r\n", 16384)));
     },
     "failed to PUT GNSSData to IT: PUT \"{url}\": read from 127.0.0.1:{port}: timed out after "
     "1000 ms"},
    // Nothing asked to switch protocols: the answer is final and not a success.
    {"101",
     [](Peer& p) {
       Raw(p, "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: x\r\n\r\n",
           RawServer::After::Keep);
     },
     "failed to PUT GNSSData to IT: 101 Switching Protocols"},
    {"malformed status line",
     [](Peer& p) { Raw(p, "HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n", RawServer::After::Keep); },
     "failed to PUT GNSSData to IT: PUT \"{url}\": read from 127.0.0.1:{port}: bad status"},
    {"status of 4 digits",
     [](Peer& p) {
       Raw(p, "HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n", RawServer::After::Keep);
     },
     "failed to PUT GNSSData to IT: PUT \"{url}\": read from 127.0.0.1:{port}: bad status"},
    {"two different Content-Length headers",
     [](Peer& p) {
       Raw(p, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
           RawServer::After::Keep);
     },
     "failed to PUT GNSSData to IT: PUT \"{url}\": read from 127.0.0.1:{port}: multiple "
     "Content-Length"},
    {"reset in the middle of the head",
     [](Peer& p) { Raw(p, "HTTP/1.1 200 OK\r\nContent-Le", RawServer::After::Reset); },
     "failed to PUT GNSSData to IT: PUT \"{url}\": read from 127.0.0.1:{port}: Connection reset by "
     "peer"},
    // The certificate names localhost; the URL an address.
    {"TLS with the wrong host name",
     [](Peer& p) {
       p.tls = std::make_unique<testing::TlsServer>();
       p.trust = std::make_unique<ScopedEnv>("SSL_CERT_FILE", p.tls->CertificateFile());
       p.port = p.tls->Port();
       p.url = "https://127.0.0.1:" + std::to_string(p.port) + "/v1/x";
     },
     "failed to PUT GNSSData to IT: PUT \"{url}\": TLS handshake with 127.0.0.1:{port}: "
     "certificate verify failed (SSL routines)"},
    {"a redirect loop",
     [](Peer& p) {
       p.http = std::make_unique<httpserver::Server>(
           [](const httpserver::Request&) { return httpserver::Redirect(307, "/v1/x"); });
       p.url = p.http->Url("/v1/x");
     },
     "failed to PUT GNSSData to IT: stopped after 10 redirects"},
    {"a redirect to another scheme",
     [](Peer& p) {
       p.http = std::make_unique<httpserver::Server>(
           [](const httpserver::Request&) { return httpserver::Redirect(302, "ftp://it/x"); });
       p.url = p.http->Url("/v1/x");
     },
     "failed to PUT GNSSData to IT: unsupported protocol scheme \"ftp\""},
    // The head decides at once, so the redirect is followed well within the deadline.
    {"a redirect whose body is late",
     [](Peer& p) {
       p.target = std::make_unique<httpserver::Server>();
       Raw(p,
           "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + p.target->Url("/v1/y") +
               "\r\nContent-Length: 10\r\n\r\n",
           RawServer::After::Late, Then("0123456789", 2000ms));
     },
     "", 2},
    {"a proxy that refuses CONNECT",
     [](Peer& p) {
       p.raw = std::make_unique<RawServer>("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
                                           RawServer::After::Close);
       p.port = p.raw->Port();
       p.proxy = Proxies("", "http://127.0.0.1:" + std::to_string(p.port), "");
       p.url = "https://it.example:8443/v1/x";
     },
     "failed to PUT GNSSData to IT: PUT \"{url}\": proxy CONNECT to it.example:8443 via "
     "127.0.0.1:{port}: status 403"},
    {"a proxy whose answer to CONNECT has a head without end",
     [](Peer& p) {
       p.raw = std::make_unique<RawServer>("HTTP/1.1 200 Connection established\r\n",
                                           RawServer::After::Endless,
                                           Then(Repeat("X-Header: value\r\n", 16384)));
       p.port = p.raw->Port();
       p.proxy = Proxies("", "http://127.0.0.1:" + std::to_string(p.port), "");
       p.url = "https://it.example:8443/v1/x";
     },
     "failed to PUT GNSSData to IT: PUT \"{url}\": proxy CONNECT via 127.0.0.1:{port}: header "
     "limit exceeded"},
};

std::string Fill(std::string text, const Peer& p) {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{url}", p.url}, {"{port}", std::to_string(p.port)}}) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

TEST(HostilePeer, OutcomeDeadlineAndMemory) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);

    Peer peer;
    row.make(peer);
    const PutSender send(Destination{peer.url, peer.proxy}, logging::Root(), nullptr);

    testing::AllocMeter meter;
    const auto start = std::chrono::steady_clock::now();
    auto res = send(kMessage, "GNSSData");
    const auto took = std::chrono::steady_clock::now() - start;
    const long long peak = meter.Peak();
    const long long held = meter.Held();

    if (row.failure.empty()) {
      EXPECT_TRUE(res.has_value()) << res.error().Text();
    } else {
      ASSERT_FALSE(res.has_value());
      EXPECT_EQ(res.error().Text(), Fill(row.failure, peer));
    }
    EXPECT_LT(took, kRequestTimeout + kSlack);
    EXPECT_LT(peak, kPeakBound);
    EXPECT_LT(held, kHeldBound);

    if (row.connectionsAfterTwo != 0) {
      EXPECT_TRUE(send(kMessage, "GNSSData").has_value());
      EXPECT_EQ(peer.raw->Connections(), row.connectionsAfterTwo);
    }
  }
}

}  // namespace
}  // namespace position::itclient
