#include "service/rest.h"

#include "common/text.h"
#include "encoding.h"
#include "messages.h"
#include "service/errors.h"
#include "transfer.h"
#include "urls.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>

namespace ctavrin::service {

using detail::Origin;
using detail::originOf;
using detail::redirectTarget;
using detail::Url;
using detail::withoutUserInfo;

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
            throw std::bad_alloc();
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
        if (detail::equalsIgnoreCase(key, name))
            return value;
    return {};
}

// One easy handle per client: it keeps the client's cookies (in memory only). It runs
// in a multi handle of the client's own, which keeps the open connections between
// exchanges and lets the exchange loop look at the observer several times a second.
struct TRESTClient::Handle {
    CURL* curl = nullptr;
    CURLM* multi = nullptr;
    ~Handle() {
        curl_easy_cleanup(curl);
        curl_multi_cleanup(multi);
    }
};

TRESTClient::TRESTClient(std::string baseUrl, TransportOptions options)
    : BaseURL(std::move(baseUrl)), Options(std::move(options)), m_handle(new Handle) {
    initCurlOnce();
    m_handle->curl = curl_easy_init();
    m_handle->multi = curl_multi_init();
    if (m_handle->curl == nullptr || m_handle->multi == nullptr)
        throw std::bad_alloc();
    // An empty file name turns on the cookie engine with nothing loaded: cookies live
    // in memory, in this handle, for the client's lifetime.
    curl_easy_setopt(m_handle->curl, CURLOPT_COOKIEFILE, "");
    // Responses run to tens of megabytes: read them in large pieces.
    curl_easy_setopt(m_handle->curl, CURLOPT_BUFFERSIZE, 512L * 1024);
}

TRESTClient::~TRESTClient() = default;

std::string TRESTClient::requestUrl(const TRESTRequest& request) const {
    return detail::normalizeBaseUrl(BaseURL) + "/" +
           detail::encodedResource(request.Resource, request.Params);
}

namespace {

using detail::Progress;
using detail::Received;

// Sends one hop on the client's handle and returns its response, whatever its status.
// Raises RequestFailed when no response arrives and Cancelled on a stop request.
TRESTResponse exchange(CURL* curl, CURLM* multi, const TRESTClient& client,
                       const TRESTRequest& request, const Hop& hop, ExchangeObserver* observer,
                       std::string& effectiveUrl) {
    const TransportOptions& options = client.Options;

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
    received.limit = options.maxBodyBytes;
    received.observer = observer;
    Progress progress;
    progress.curl = curl;
    progress.observer = observer;
    progress.received = &received;
    progress.stallTimeout = std::max<std::chrono::steady_clock::duration>(
        options.stallTimeout, std::chrono::milliseconds(1));
    progress.minRate = options.minRate;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str());
    // The path goes as written: the tax number is already one segment with its dots encoded
    // ("%2E"), which newer libcurl would otherwise take as "." and ".." and remove.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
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
                     static_cast<long>(std::max<std::int64_t>(options.connectTimeout.count(), 1)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, detail::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    // Asks for a compressed answer (the operations run to tens of megabytes of JSON, which
    // shrinks about tenfold) and has libcurl decode it as it arrives: the body callback
    // gets the decoded text, and no compressed copy is kept. An answer sent as it is
    // passes unchanged.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, detail::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, detail::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);
    if (hop.post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(hop.body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, hop.body.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = detail::perform(multi, curl, progress);
    // These live on this stack frame only.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    if (progress.stopped)
        throw Cancelled();
    if (progress.stalled || progress.tooSlow) {
        const auto reason =
            progress.stalled ? RequestFailed::Reason::Stalled : RequestFailed::Reason::TooSlow;
        throw RequestFailed(reason, detail::transportMessage(reason, 1, options.stallTimeout), {});
    }
    if (received.tooLarge) {
        const auto reason = RequestFailed::Reason::TooLarge;
        throw RequestFailed(
            reason, detail::transportMessage(reason, 1, options.stallTimeout, received.limit), {},
            received.body.size());
    }
    if (rc != CURLE_OK) {
        auto reason = detail::reasonOf(rc);
        // An answer whose status line came and whose body then stopped short of its
        // announced end (its length, or the last chunk) was cut, not missing.
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status > 0 && (rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR ||
                           rc == CURLE_HTTP2 || rc == CURLE_HTTP2_STREAM))
            reason = RequestFailed::Reason::CutShort;
        // The body's octets as they came over the wire, compressed or not: what the
        // progress showed.
        curl_off_t wire = 0;
        curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &wire);
        const auto bytes = static_cast<std::uint64_t>(std::max<curl_off_t>(wire, 0));
        // A certificate whose issuer no trusted authority vouches for: most often the
        // company's own authority, which can be trusted in two ways.
        long verify = 0;
        if (reason == RequestFailed::Reason::Insecure &&
            curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK &&
            detail::unknownIssuer(verify))
            throw RequestFailed(reason, detail::unknownIssuerMessage(),
                                errorBuffer[0] != '\0' ? std::string(errorBuffer)
                                                       : std::string(curl_easy_strerror(rc)));
        throw RequestFailed(
            reason, detail::transportMessage(reason, 1, options.stallTimeout, bytes),
            errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)),
            bytes);
    }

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
    {
        std::string coding = filled.header("Transfer-Encoding");
        std::transform(coding.begin(), coding.end(), coding.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        filled.EndedWithConnection =
            version != CURL_HTTP_VERSION_2_0 && filled.header("Content-Length").empty() &&
            coding.find("chunked") == std::string::npos && status != 204 && status != 304;
    }
    filled.Content = detail::decodeToUtf8(
        std::move(received.body), detail::charsetOf(filled.ContentType),
        request.MarkInvalidText ? kInvalidTextMark : detail::kReplacementCharacter);
    return filled;
}

} // namespace

void TRESTClient::execute(const TRESTRequest& request, TRESTResponse& response,
                          ExchangeObserver* observer) {
    // Redirects are followed here, one exchange per hop, so that a redirect that cannot
    // be followed still gives its response. The handle is not reset between exchanges
    // (libcurl 7.88 leaks the cookie-file list on a reset): every option that differs
    // between exchanges is set anew in exchange().
    const bool hasForm =
        std::any_of(request.Params.begin(), request.Params.end(),
                    [](const auto& p) { return p.Kind == TRESTParameterKind::pkFORM; });

    Hop hop;
    hop.url = requestUrl(request);
    {
        // A base URL without a host (an empty one, blanks) goes nowhere: say so at once.
        Url base;
        Url url;
        if (!base.set(detail::normalizeBaseUrl(BaseURL)) || base.part(CURLUPART_HOST).empty() ||
            !url.set(hop.url)) {
            const auto reason = RequestFailed::Reason::InvalidUrl;
            throw RequestFailed(reason, detail::transportMessage(reason, 1, Options.stallTimeout),
                                "URL: " + hop.url);
        }
    }
    hop.post = request.Method == TRESTRequestMethod::rmPOST;
    hop.body = hasForm ? detail::formBody(request.Params) : request.Body;
    hop.formBody = hasForm;
    hop.authorize = Authenticator != nullptr;
    std::optional<Origin> origin;
    long followed = 0;
    const long maxRedirects = std::max(Options.maxRedirects, 0L);

    for (;;) {
        std::string effectiveUrl;
        TRESTResponse filled =
            exchange(m_handle->curl, m_handle->multi, *this, request, hop, observer, effectiveUrl);
        if (!origin)
            origin = originOf(effectiveUrl);

        std::string next;
        if (detail::isFollowedRedirect(filled.StatusCode) && followed < maxRedirects)
            next = redirectTarget(effectiveUrl, filled.header("Location"));
        if (next.empty()) {
            response = std::move(filled);
            break;
        }
        // Nothing leaves the scheme, host and port the request was made for: not the
        // form fields (the login's e-mail and password), not the token, and no answer from
        // another server is taken for the service's.
        if (originOf(next) != *origin)
            throw RedirectRefused(filled.StatusCode, withoutUserInfo(effectiveUrl),
                                  withoutUserInfo(next));
        ++followed;
        // 301, 302 and 303 turn a POST into a GET without a body; 307 and 308 repeat
        // the request as it was.
        if (filled.StatusCode != 307 && filled.StatusCode != 308 && hop.post) {
            hop.post = false;
            hop.body.clear();
        }
        hop.url = std::move(next);
    }
}

void TRESTRequest::AddParameter(std::string name, std::string value, TRESTParameterKind kind) {
    Params.push_back({std::move(name), std::move(value), kind});
}

void TRESTRequest::Execute(ExchangeObserver* observer) {
    if (Client == nullptr || Response == nullptr)
        throw std::logic_error("TRESTRequest::Execute without a client or a response");
    Client->execute(*this, *Response, observer);
}

} // namespace ctavrin::service
