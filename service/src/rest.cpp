#include "service/rest.h"

#include "encoding.h"
#include "service/errors.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>

namespace ctavrin::service {

RequestFailed::RequestFailed(const std::string& cause)
    : ServiceError("REST request failed: " + cause) {}

NotJson::NotJson(const std::string& detail)
    : ServiceError("The service's answer is not JSON: " + detail) {}

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trimLine(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// What arrives during one exchange; headers and reason phrase are those of the last
// response (earlier ones are redirects or interim answers).
struct Received {
    std::string body;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Received*>(user)->body.append(data, size * count);
    return size * count;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& received = *static_cast<Received*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        received.headers.clear();
        received.reason.clear();
        received.body.clear();
        // "HTTP/1.1 200 OK": the reason is whatever follows the code.
        const auto firstSpace = line.find(' ');
        if (firstSpace != std::string_view::npos) {
            const auto secondSpace = line.find(' ', firstSpace + 1);
            if (secondSpace != std::string_view::npos)
                received.reason = std::string(trimLine(line.substr(secondSpace + 1)));
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        received.headers.emplace_back(std::string(trimLine(line.substr(0, colon))),
                                      std::string(trimLine(line.substr(colon + 1))));
    }
    return size * count;
}

std::string versionText(long version) {
    switch (version) {
    case CURL_HTTP_VERSION_1_0:
        return "HTTP/1.0";
    case CURL_HTTP_VERSION_1_1:
        return "HTTP/1.1";
    case CURL_HTTP_VERSION_2_0:
        return "HTTP/2.0";
    default:
        return {};
    }
}

// A parsed URL (libcurl's URL API).
class Url {
public:
    Url() : handle_(curl_url()) {
        if (handle_ == nullptr)
            throw RequestFailed("out of memory");
    }
    ~Url() { curl_url_cleanup(handle_); }
    Url(const Url&) = delete;
    Url& operator=(const Url&) = delete;

    // Sets the URL, or resolves a relative reference against the one already set.
    // Any scheme is accepted here; the caller decides which it follows.
    bool set(const std::string& text) {
        return curl_url_set(handle_, CURLUPART_URL, text.c_str(),
                            CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) ==
               CURLUE_OK;
    }
    // The part, or empty text when the URL has none.
    std::string part(CURLUPart which, unsigned int flags = 0) const {
        char* text = nullptr;
        if (curl_url_get(handle_, which, &text, flags) != CURLUE_OK || text == nullptr)
            return {};
        std::string out(text);
        curl_free(text);
        return out;
    }

private:
    CURLU* handle_;
};

std::string lowerText(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The URL a redirect leads to: `location` resolved against `current`. Empty text when
// it cannot be followed: no Location, one that does not parse, or a scheme other than
// http and https.
std::string redirectTarget(const std::string& current, const std::string& location) {
    if (location.empty())
        return {};
    Url url;
    if (!url.set(current) || !url.set(location))
        return {};
    const std::string scheme = lowerText(url.part(CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https")
        return {};
    return url.part(CURLUPART_URL);
}

// Scheme, host and port of a URL, for telling whether a redirect leaves the server
// the request was made for.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

Origin originOf(const std::string& text) {
    Url url;
    if (!url.set(text))
        return {};
    return {lowerText(url.part(CURLUPART_SCHEME)), lowerText(url.part(CURLUPART_HOST)),
            url.part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

// One hop of an exchange.
struct Hop {
    std::string url;
    bool post = false;
    std::string body;
    bool formBody = false; // the body is the request's form fields
    bool authorize = false;
};

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr)
            throw RequestFailed("out of memory");
        list = next;
    }
};

} // namespace

std::string TRESTResponse::StatusLine() const {
    std::string line;
    if (!HttpVersion.empty())
        line = HttpVersion + " ";
    return line + std::to_string(StatusCode) + " " + StatusText;
}

std::string TRESTResponse::header(const std::string& name) const {
    for (const auto& [key, value] : Headers)
        if (equalsIgnoreCase(key, name))
            return value;
    return {};
}

// One easy handle per client: it keeps the client's cookies (in memory only) and its
// open connections between exchanges.
struct TRESTClient::Handle {
    CURL* curl = nullptr;
    ~Handle() { curl_easy_cleanup(curl); }
};

TRESTClient::TRESTClient(std::string baseUrl, TransportOptions options)
    : BaseURL(std::move(baseUrl)), Options(std::move(options)), handle_(new Handle) {
    initCurlOnce();
    handle_->curl = curl_easy_init();
    if (handle_->curl == nullptr)
        throw RequestFailed("cannot create an HTTP handle");
    // An empty file name turns on the cookie engine with nothing loaded: cookies live
    // in memory, in this handle, for the client's lifetime.
    curl_easy_setopt(handle_->curl, CURLOPT_COOKIEFILE, "");
}

TRESTClient::~TRESTClient() = default;

std::string TRESTClient::requestUrl(const TRESTRequest& request) const {
    return detail::normalizeBaseUrl(BaseURL) + "/" +
           detail::encodedResource(request.Resource, request.Params);
}

namespace {

// Sends one hop on the client's handle and returns its response, whatever its status.
// Raises RequestFailed when no response arrives.
TRESTResponse exchange(CURL* curl, const TRESTClient& client, const TRESTRequest& request,
                       const Hop& hop, std::chrono::steady_clock::time_point deadline,
                       std::string& effectiveUrl) {
    const TransportOptions& options = client.Options;

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        throw RequestFailed("Operation timed out after " +
                            std::to_string(options.totalTimeout.count()) + " milliseconds");

    HeaderList headers;
    headers.add("Accept: " + request.Accept);
    headers.add("Accept-Charset: " + request.AcceptCharset);
    if (hop.formBody && hop.post)
        headers.add("Content-Type: application/x-www-form-urlencoded");
    else if (!client.ContentType.empty())
        headers.add("Content-Type: " + client.ContentType);
    if (hop.authorize)
        headers.add("Authorization: " + client.Authenticator->authorizationValue());
    headers.add("Expect:");

    Received received;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // No proxy, not even one named by the environment: the settings file is the
    // program's only configuration.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);
    if (hop.post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(hop.body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, hop.body.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl_easy_perform(curl);
    // The buffer lives on this stack frame only.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (rc != CURLE_OK)
        throw RequestFailed(errorBuffer[0] != '\0' ? std::string(errorBuffer)
                                                   : std::string(curl_easy_strerror(rc)));

    long status = 0;
    long version = 0;
    char* url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
    effectiveUrl = url != nullptr ? url : hop.url;

    TRESTResponse filled;
    filled.StatusCode = static_cast<int>(status);
    filled.StatusText = std::move(received.reason);
    filled.HttpVersion = versionText(version);
    filled.Headers = std::move(received.headers);
    filled.ContentType = filled.header("Content-Type");
    filled.Content =
        detail::decodeToUtf8(std::move(received.body), detail::charsetOf(filled.ContentType));
    return filled;
}

} // namespace

void TRESTClient::execute(const TRESTRequest& request, TRESTResponse& response) {
    // Redirects are followed here, one exchange per hop, so that a redirect that cannot
    // be followed still gives its response. The handle is not reset between exchanges
    // (libcurl 7.88 leaks the cookie-file list on a reset): every option that differs
    // between exchanges is set anew in exchange().
    const auto deadline = std::chrono::steady_clock::now() + Options.totalTimeout;
    const bool hasForm =
        std::any_of(request.Params.begin(), request.Params.end(),
                    [](const auto& p) { return p.Kind == TRESTParameterKind::pkFORM; });

    Hop hop;
    hop.url = requestUrl(request);
    hop.post = request.Method == TRESTRequestMethod::rmPOST;
    hop.body = hasForm ? detail::formBody(request.Params) : request.Body;
    hop.formBody = hasForm;
    hop.authorize = Authenticator != nullptr;
    std::optional<Origin> origin;
    long followed = 0;
    const long maxRedirects = std::max(Options.maxRedirects, 0L);

    for (;;) {
        std::string effectiveUrl;
        TRESTResponse filled = exchange(handle_->curl, *this, request, hop, deadline, effectiveUrl);
        if (!origin)
            origin = originOf(effectiveUrl);

        std::string next;
        if (isFollowedRedirect(filled.StatusCode) && followed < maxRedirects)
            next = redirectTarget(effectiveUrl, filled.header("Location"));
        if (next.empty()) {
            response = std::move(filled);
            break;
        }
        ++followed;
        // 301, 302 and 303 turn a POST into a GET without a body; 307 and 308 repeat
        // the request as it was.
        if (filled.StatusCode != 307 && filled.StatusCode != 308 && hop.post) {
            hop.post = false;
            hop.body.clear();
        }
        hop.url = std::move(next);
        // The token goes only to the scheme, host and port the request was made for.
        hop.authorize = Authenticator != nullptr && origin && originOf(hop.url) == *origin;
    }

    if (response.StatusCode >= 500)
        throw HttpStatusError(response.StatusCode, response.StatusLine());
}

void TRESTRequest::AddParameter(std::string name, std::string value, TRESTParameterKind kind) {
    Params.push_back({std::move(name), std::move(value), kind});
}

void TRESTRequest::Execute() {
    if (Client == nullptr || Response == nullptr)
        throw ServiceError("REST request has no client or no response");
    Client->execute(*this, *Response);
}

} // namespace ctavrin::service
