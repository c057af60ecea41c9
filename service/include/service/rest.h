#pragma once

#include "service/exchange.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ctavrin::service {

// Transport settings of a client.
struct TransportOptions {
    // Time to set up a connection (TCP and TLS).
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
    // Once connected, an exchange that receives and sends no byte for this long ends
    // with RequestFailed (Reason::Stalled), and one whose bytes over the last stallTimeout
    // average less than minRate a second ends with Reason::TooSlow. There is no limit on
    // the whole exchange: an answer that keeps coming at a useful rate is never cut,
    // however long it takes.
    std::chrono::seconds stallTimeout{60};
    std::uint64_t minRate = 1024;
    // The most octets a body may decode to; past it the transfer stops with
    // RequestFailed (Reason::TooLarge). 0: no limit.
    std::uint64_t maxBodyBytes = std::uint64_t{1024} << 20;
    // Redirects followed per exchange; the next one is handed over as the response.
    long maxRedirects = 10;
    // Extra trusted certificates (PEM file), checked besides the machine's store (the store's
    // folder, /etc/ssl/certs, stays in use); empty means the store only.
    std::string caFile;
    // Waits before the tries after the first, when a try fails in a way worth another
    // (ServiceClient): one entry per further try. A little jitter is added to each, and a
    // longer wait asked by the answer's Retry-After header is honoured.
    std::vector<std::chrono::milliseconds> retryWaits{
        std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
    // No retry wait is longer than this, whatever Retry-After asks.
    std::chrono::milliseconds maxRetryWait{std::chrono::seconds(60)};
    // Spends a retry wait. Empty: the wait runs in real time and ends early, with
    // Cancelled, when the observer asks for a stop. Tests put a function here that
    // returns at once.
    std::function<void(std::chrono::milliseconds)> retrySleep;
};

// Holds the bearer token; a client linked to it sends "Authorization: Bearer <token>"
// with each request, formed at the moment the request goes out.
class TOAuth2Authenticator {
public:
    std::string AccessToken;
    std::string authorizationValue() const { return "Bearer " + AccessToken; }
};

// The last exchange that received a response: status, headers and the body decoded
// to UTF-8.
class TRESTResponse {
public:
    int StatusCode = 0;
    std::string StatusText;  // reason phrase; empty for HTTP/2
    std::string HttpVersion; // "HTTP/1.0", "HTTP/1.1", "HTTP/2.0", or empty
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string ContentType;
    std::string Content;
    // The body had neither a length nor chunks: it ended where the connection did, so a
    // connection cut short looks like a whole answer (HTTP/1.0, "Connection: close").
    bool EndedWithConnection = false;

    // "HTTP/1.1 500 Internal Server Error"
    std::string StatusLine() const;
    // First header of that name (case-insensitive), or empty text.
    std::string header(const std::string& name) const;
};

enum class TRESTRequestMethod { rmGET, rmPOST };

enum class TRESTParameterKind {
    // A form field of the body ("name=value" pairs joined by "&").
    pkFORM,
    // Replaces "{name}" in the resource path as one path segment: "/", "\", "?", "#",
    // "%" and a segment of "." or ".." are percent-encoded, so it cannot add or climb
    // segments.
    pkURLSEGMENT,
};

struct TRESTRequestParameter {
    std::string Name;
    std::string Value;
    TRESTParameterKind Kind = TRESTParameterKind::pkFORM;
};

class TRESTRequest;

// An HTTP client over libcurl: base URL, request content type, optional bearer
// authenticator, and a cookie store in memory that lives as long as the client.
class TRESTClient {
public:
    explicit TRESTClient(std::string baseUrl = {}, TransportOptions options = {});
    ~TRESTClient();
    TRESTClient(const TRESTClient&) = delete;
    TRESTClient& operator=(const TRESTClient&) = delete;

    std::string BaseURL;
    std::string ContentType;
    TOAuth2Authenticator* Authenticator = nullptr;
    TransportOptions Options;

    // Sends the request and fills `response` when an answer arrives, whatever its
    // status. Redirects (301, 302, 303, 307, 308) are followed up to
    // Options.maxRedirects, with this client's cookies, within the scheme, host and port
    // first asked only: one that leads elsewhere raises RedirectRefused, and nothing goes
    // there. 301 to 303 turn a POST into a GET without a body. A redirect that is not
    // followed (past the limit, or without a Location) is the response.
    // Raises RequestFailed when no answer arrives and Cancelled when `observer` asks for
    // a stop while the exchange runs; the response is then left as it was. `observer`,
    // when given, also hears the body bytes received so far.
    void execute(const TRESTRequest& request, TRESTResponse& response,
                 ExchangeObserver* observer = nullptr);

    // The full URL a request would go to.
    std::string requestUrl(const TRESTRequest& request) const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

class TRESTRequest {
public:
    TRESTClient* Client = nullptr;
    TRESTResponse* Response = nullptr;
    TRESTRequestMethod Method = TRESTRequestMethod::rmGET;
    std::string Resource;
    std::string Accept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
    std::string AcceptCharset = "UTF-8, *;q=0.8";
    std::vector<TRESTRequestParameter> Params;
    std::string Body;
    // The answer's octets that are no character (no well-formed UTF-8, or nothing in its
    // charset) become ctavrin::kInvalidTextMark instead of U+FFFD: for a text that is stored,
    // where they must be refused, not replaced unseen.
    bool MarkInvalidText = false;

    void AddParameter(std::string name, std::string value,
                      TRESTParameterKind kind = TRESTParameterKind::pkFORM);
    void Execute(ExchangeObserver* observer = nullptr);
};

} // namespace ctavrin::service
