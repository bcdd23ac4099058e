// HttpClient: sends a JSON body with HTTP/1.1 PUT, with one overall time-out across redirects,
// redirects followed here (307 and 308 repeat the PUT with its body; 301, 302 and 303 go on as GET
// without body; more than 10 is an error), proxies as the caller gives them (proxy.h), only http
// and https URLs, user information sent as Basic authorization, and one connection kept alive
// between requests to the same server. A proxy it cannot use (not http, or not a URL) is reported
// once in the log, at the first request it would carry, and left out: requests then go direct.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "shared/errors/result.h"
#include "shared/itclient/connection.h"
#include "shared/itclient/proxy.h"
#include "shared/itclient/url.h"
#include "shared/logging/logger.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::itclient {

struct HttpResponse {
  long code = 0;
  std::string status;  // code and reason phrase, such as "404 Not Found"
};

class HttpClient {
 public:
  // Requests go through `proxy` where it applies (default: never). `logger` takes the line about a
  // proxy that is not used.
  explicit HttpClient(std::chrono::milliseconds timeout, ProxySettings proxy = {},
                      logging::Entry logger = logging::Root());

  // The response that ended the exchange, or the transport error. Safe to call from several tasks:
  // one exchange at a time.
  errors::Result<HttpResponse> Put(const std::string& url, std::string_view body);

  // Connects to where a request to `url` would go (the proxy that applies, or the server; TLS with
  // the certificate check for https) within the time-out and sends nothing. Returns the endpoint.
  errors::Result<Endpoint> Connect(const std::string& url);

 private:
  errors::Result<Endpoint> EndpointFor(const Url& u) REQUIRES(connectionMutex_);

  const std::chrono::milliseconds timeout_;
  const ProxySettings proxy_;
  const logging::Entry logger_;
  syncutil::Mutex connectionMutex_;
  Connection connection_ GUARDED_BY(connectionMutex_);
  std::vector<std::string> refusedShown_
      GUARDED_BY(connectionMutex_);  // proxies reported as not used
};

// The head and body of one request as they go on the wire. `absoluteTarget` is for a proxy that
// forwards plain http; `proxyAuthorization` is sent only then.
std::string BuildRequest(const Url& u, bool put, std::string_view body, bool absoluteTarget,
                         const std::string& proxyAuthorization);

// "Basic <base64 of user:password>".
std::string BasicAuthorization(std::string_view user, std::string_view password);

}  // namespace position::itclient
