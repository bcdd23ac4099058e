// HTTPClient: sends a JSON body with HTTP PUT over libcurl, with one overall time-out across
// redirects, redirects followed here (307 and 308 repeat the PUT with its body; 301, 302 and 303
// go on as GET without body; more than 10 is an error), proxies from the environment (proxy.h),
// only http and https URLs, and one connection kept alive between requests.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "pkg/errors/result.h"
#include "pkg/itclient/proxy.h"

namespace itclient {

// Initialises libcurl once for the process. Called by the client itself; the service calls it at
// start-up as well, before its tasks run.
void GlobalInit();

struct HTTPResponse {
  long code = 0;
  std::string status;  // code and reason phrase, such as "404 Not Found"
};

class HTTPClient {
 public:
  // The proxy settings are read from the environment now, once.
  explicit HTTPClient(std::chrono::milliseconds timeout);
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // The response that ended the exchange, or the transport error. Safe to call from several tasks:
  // one exchange at a time.
  errors::Result<HTTPResponse> Put(const std::string& url, std::string_view body);

 private:
  struct Handle;

  const std::chrono::milliseconds timeout_;
  const ProxySettings proxy_;
  std::mutex mu_;
  std::unique_ptr<Handle> h_;  // guarded by mu_
};

// Checks that `url` is an absolute http or https URL; the scheme is returned.
errors::Result<std::string> CheckURL(const std::string& url);

// `url` with the password of its user information replaced by "xxxxx", for logs and errors.
std::string RedactURL(std::string_view url);

}  // namespace itclient
