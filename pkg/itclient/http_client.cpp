/*
 * Sends JSON bodies with HTTP PUT through one reused libcurl handle and follows redirects in its
 * own loop. The Handle owns the easy handle, the fixed header list and the buffers the callbacks
 * write into. The constructor sets the options that never change, while Put sets the URL, proxy,
 * time left and method for each hop under the mutex and reads the status and Location after each
 * transfer. CheckURL limits every hop to http and https, and RedactURL masks passwords in the
 * errors CheckURL builds. Response bodies are discarded; only the code and the status text come
 * back.
 */
#include "pkg/itclient/http_client.h"

#include <curl/curl.h>

#include <mutex>

#include "pkg/itclient/http_status.h"
#include "pkg/stringutil/sprintf.h"

namespace itclient {
namespace {

constexpr int kMaxRedirects = 10;

// Claims every byte so libcurl does not report a write failure, and keeps none of them.
std::size_t DiscardBody(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// Keeps the reason phrase of the latest status line of the exchange.
std::size_t KeepStatusLine(char* data, std::size_t size, std::size_t n, void* user) {
  const std::string_view line(data, size * n);
  // Every hop and every interim response sends its own status line, so the last one seen wins. Put
  // clears the text before each transfer.
  if (line.starts_with("HTTP/")) *static_cast<std::string*>(user) = ReasonOfStatusLine(line);
  return size * n;
}

// 304 is not in this list, so Not Modified ends the exchange as the answer.
bool IsRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

void GlobalInit() {
  static std::once_flag once;
  // The once flag makes sure curl_global_init runs a single time, even when the first clients are
  // made concurrently.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HTTPClient::Handle {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  // libcurl writes its detailed error message here during a transfer, so the buffer lives as long
  // as the handle that points to it.
  char errorText[CURL_ERROR_SIZE] = {};
  std::string reason;

  Handle() {
    curl = curl_easy_init();
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
  }
  // Either pointer may be null if creation failed; both clean-up calls accept null.
  ~Handle() {
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
  }
};

HTTPClient::HTTPClient(std::chrono::milliseconds timeout)
    : timeout_(timeout), proxy_(ProxyFromEnvironment()) {
  GlobalInit();
  h_ = std::make_unique<Handle>();
  CURL* c = h_->curl;
  // Turns off libcurl's signal-based time-outs, because the client may be used from several tasks.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // libcurl must not follow redirects itself, because Put does so in order to switch the method
  // and keep one deadline across hops.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, h_->headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &DiscardBody);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &KeepStatusLine);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &h_->reason);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h_->errorText);
  // The text is owned by proxy_, which lives as long as the handle. The list always ends with
  // localhost and the loopback addresses.
  curl_easy_setopt(c, CURLOPT_NOPROXY, proxy_.noProxy.c_str());
}

HTTPClient::~HTTPClient() = default;

errors::Result<HTTPResponse> HTTPClient::Put(const std::string& url, std::string_view body) {
  std::lock_guard lock(mu_);
  // A failed curl_easy_init is detected only here, so it shows up as an error on every call
  // instead of in the constructor.
  if (h_->curl == nullptr) return errors::Error("cannot make an HTTP client handle");
  CURL* c = h_->curl;
  // One deadline covers the whole exchange, and each hop gets only the time that is left.
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  std::string target = url;
  bool put = true;

  for (int redirects = 0;; ++redirects) {
    // Every hop is checked, so a redirect to another scheme ends the exchange with an error.
    auto scheme = CheckURL(target);
    if (!scheme) return std::move(scheme).error();
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Example: with a 1000 ms time-out and 999.2 ms already spent, ceil gives 1 ms for the next
    // hop. Once the deadline has passed, it gives 0 or less, and no request is made.
    if (left <= std::chrono::milliseconds::zero()) {
      return errors::Errorf("Operation timed out after %lld milliseconds",
                            static_cast<long long>(timeout_.count()));
    }

    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    // The proxy is chosen for each hop from that hop's scheme, since a redirect may change the
    // scheme. An empty text means no proxy.
    curl_easy_setopt(c, CURLOPT_PROXY, ProxyFor(proxy_, *scheme).c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    if (put) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      // libcurl does not copy POSTFIELDS data, so `body` must stay valid until Put returns.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
    } else {
      // Clearing the custom method and setting HTTPGET switches the reused handle away from the
      // PUT of an earlier hop.
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // Both buffers are reset so that a message or reason from an earlier hop cannot end up in this
    // hop's result.
    h_->errorText[0] = '\0';
    h_->reason.clear();

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
      // Uses libcurl's detailed message when there is one, else the generic text for the code. The
      // error kind is "transport", with the numeric curl code as its detail.
      return errors::Error(h_->errorText[0] != '\0' ? h_->errorText : curl_easy_strerror(rc),
                           "transport", std::to_string(static_cast<int>(rc)));
    }
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    // A redirect without a Location is the answer itself.
    if (!IsRedirect(code) || location == nullptr) {
      return HTTPResponse{code, StatusText(code, h_->reason)};
    }
    // Counts the hops already followed: with kMaxRedirects at 10, the 11th redirect response ends
    // in this error.
    if (redirects == kMaxRedirects) {
      return errors::Errorf("stopped after %d redirects", kMaxRedirects);
    }
    // 301, 302 and 303 continue as a GET without a body, while 307 and 308 keep the PUT and its
    // body.
    if (code == 301 || code == 302 || code == 303) put = false;
    // Copies the Location into `target` before the next transfer can replace libcurl's buffer.
    target = location;
  }
}

// A URL that libcurl cannot parse and a URL with another scheme both become errors of kind "url",
// with the redacted URL as the detail.
errors::Result<std::string> CheckURL(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return errors::Error("cannot parse URLs: out of memory");
  const CURLUcode uc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
  std::string scheme;
  if (uc == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK) scheme = s;
    curl_free(s);
  }
  curl_url_cleanup(u);
  if (uc != CURLUE_OK) {
    return errors::Error(
        stringutil::Sprintf("parse \"%s\": %s", RedactURL(url).c_str(), curl_url_strerror(uc)),
        "url", RedactURL(url));
  }
  if (scheme != "http" && scheme != "https") {
    return errors::Error(stringutil::Sprintf("unsupported protocol scheme \"%s\"", scheme.c_str()),
                         "url", RedactURL(url));
  }
  return scheme;
}

std::string RedactURL(std::string_view url) {
  // Works on the text alone. The authority runs from after "://" to the first /, ? or #; the last
  // @ in it ends the user information, and the first colon before that @ starts the password.
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(url);
  const std::size_t authStart = schemeEnd + 3;
  const std::size_t authEnd = url.find_first_of("/?#", authStart);
  const std::string_view authority = url.substr(authStart, authEnd - authStart);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authStart + colon + 1));
  out += "xxxxx";
  out += url.substr(authStart + at);
  return out;
}

}  // namespace itclient
