#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ctavrin::service {

// Transport settings of a client. The service may take minutes to answer for an
// assignor with many operations, hence the long default for the whole exchange.
struct TransportOptions {
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds totalTimeout{std::chrono::minutes(5)};
    // Redirects followed per exchange; the next one is handed over as the response.
    long maxRedirects = 10;
    // Extra trusted certificates (PEM file); empty means the system's store only.
    std::string caFile;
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

    // Sends the request and fills `response` when an answer arrives. Redirects (301,
    // 302, 303, 307, 308) are followed up to Options.maxRedirects, over http and https
    // only, with this client's cookies; 301 to 303 turn a POST into a GET without a
    // body, and the token goes only to the scheme, host and port first asked. A
    // redirect that is not followed is the response. Raises RequestFailed when no
    // answer arrives (the response is then left as it was) and HttpStatusError for a
    // status of 500 or above (after filling the response).
    void execute(const TRESTRequest& request, TRESTResponse& response);

    // The full URL a request would go to.
    std::string requestUrl(const TRESTRequest& request) const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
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

    void AddParameter(std::string name, std::string value,
                      TRESTParameterKind kind = TRESTParameterKind::pkFORM);
    void Execute();
};

} // namespace ctavrin::service
