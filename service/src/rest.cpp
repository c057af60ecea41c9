#include "service/rest.h"

#include "common/text.h"
#include "encoding.h"
#include "messages.h"
#include "service/errors.h"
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

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// What arrives during one exchange; headers and reason phrase are those of the last
// response (earlier ones are redirects or interim answers).
struct Received {
    // Octets of header lines so far, redirects and interim answers included. The body's
    // octets on the wire are libcurl's download count: with a compressed answer the body
    // below is what they decode to.
    std::uint64_t headerOctets = 0;
    std::string body;
    // The most octets the body may decode to (0: no limit), and whether it went past them.
    std::uint64_t limit = 0;
    bool tooLarge = false;
    ExchangeObserver* observer = nullptr; // told each part of the body
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The most room made for a body ahead of its arrival.
constexpr std::uint64_t kMaxReserve = std::uint64_t{512} << 20;

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& received = *static_cast<Received*>(user);
    const std::size_t octets = size * count;
    // Counted on the decoded text as it arrives: a small compressed body may decode to
    // far more than any answer of the service, and nothing past the limit is kept.
    if (received.limit != 0 && received.body.size() + octets > received.limit) {
        received.tooLarge = true;
        return 0; // aborts the transfer
    }
    if (received.observer != nullptr)
        received.observer->bodyPart({data, octets}, received.body.size());
    received.body.append(data, octets);
    return octets;
}

// The value of the last header of that name (case-insensitive), or none.
const std::string* lastHeader(const Received& received, std::string_view name) {
    for (auto it = received.headers.rbegin(); it != received.headers.rend(); ++it)
        if (equalsIgnoreCase(it->first, name))
            return &it->second;
    return nullptr;
}

// Makes room for the body once the headers are in. A body of announced length is received
// into room made for it at once, not grown step by step (each step a copy of what came so
// far); the announcement is only a hint, and a large one is not taken on trust. A compressed
// body's announced length is its size on the wire, and what it decodes to is larger by a
// factor no header tells: that length is room for its start only, and the text grows from
// there as it is decoded.
void reserveBody(Received& received) {
    const std::string* length = lastHeader(received, "Content-Length");
    if (length == nullptr)
        return;
    std::uint64_t octets = 0;
    const auto [end, error] =
        std::from_chars(length->data(), length->data() + length->size(), octets);
    if (error == std::errc() && end == length->data() + length->size())
        received.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
            {octets, kMaxReserve, received.limit != 0 ? received.limit : kMaxReserve})));
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& received = *static_cast<Received*>(user);
    received.headerOctets += size * count;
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
                received.reason = std::string(trimmed(line.substr(secondSpace + 1)));
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        received.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                      std::string(trimmed(line.substr(colon + 1))));
    } else if (trimmed(line).empty()) {
        reserveBody(received);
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
        if (equalsIgnoreCase(key, name))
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
    : BaseURL(std::move(baseUrl)), Options(std::move(options)), handle_(new Handle) {
    initCurlOnce();
    handle_->curl = curl_easy_init();
    handle_->multi = curl_multi_init();
    if (handle_->curl == nullptr || handle_->multi == nullptr)
        throw std::bad_alloc();
    // An empty file name turns on the cookie engine with nothing loaded: cookies live
    // in memory, in this handle, for the client's lifetime.
    curl_easy_setopt(handle_->curl, CURLOPT_COOKIEFILE, "");
    // Responses run to tens of megabytes: read them in large pieces.
    curl_easy_setopt(handle_->curl, CURLOPT_BUFFERSIZE, 512L * 1024);
}

TRESTClient::~TRESTClient() = default;

std::string TRESTClient::requestUrl(const TRESTRequest& request) const {
    return detail::normalizeBaseUrl(BaseURL) + "/" +
           detail::encodedResource(request.Resource, request.Params);
}

namespace {

RequestFailed::Reason reasonOf(CURLcode rc) {
    using Reason = RequestFailed::Reason;
    switch (rc) {
    case CURLE_HTTP2:              // a stream or connection error of HTTP/2 before an answer; once
    case CURLE_HTTP2_STREAM:       // the answer began, exchange() calls it cut short
    case CURLE_OPERATION_TIMEDOUT: // the connect limit; the stall limit is ours
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return Reason::Unreachable;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Reason::InvalidUrl;
    case CURLE_BAD_CONTENT_ENCODING:
        return Reason::Undecodable;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
        return Reason::Insecure;
    default:
        return Reason::Other;
    }
}

// What the progress callback works with during one hop.
struct Progress {
    CURL* curl = nullptr;
    ExchangeObserver* observer = nullptr;
    const Received* received = nullptr;
    std::chrono::steady_clock::duration stallTimeout{};
    std::uint64_t minRate = 0; // octets a second, averaged over stallTimeout
    bool stopped = false;
    bool stalled = false;
    bool tooSlow = false;
    curl_off_t reported = -1;
    // The connection is up and the request on its way; octets sent and received at the
    // last look, and when they last grew (or the request started).
    bool started = false;
    std::uint64_t traffic = 0;
    std::chrono::steady_clock::time_point lastTraffic;
    // The traffic at a look about each second since the request started, oldest first,
    // back to one stallTimeout ago: the average rate over that time.
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> looks;
};

// Whether the octets moved over the last stallTimeout average less than minRate a second.
// Looks are kept about a second apart; the oldest that is still a whole stallTimeout old is
// the one the rate is measured from.
bool tooSlow(Progress& progress, std::chrono::steady_clock::time_point now) {
    if (progress.minRate == 0)
        return false;
    if (progress.looks.empty() || now - progress.looks.back().first >= std::chrono::seconds(1))
        progress.looks.emplace_back(now, progress.traffic);
    while (progress.looks.size() > 1 && now - progress.looks[1].first >= progress.stallTimeout)
        progress.looks.pop_front();
    const auto& [since, traffic] = progress.looks.front();
    if (now - since < progress.stallTimeout)
        return false;
    // A transfer gone quiet is ended by the silence limit, which says so better.
    if (now - progress.lastTraffic >= progress.stallTimeout / 2)
        return false;
    const double seconds = std::chrono::duration<double>(now - since).count();
    return static_cast<double>(progress.traffic - traffic) < seconds * progress.minRate;
}

// Called by libcurl several times a second during a transfer: hands the body bytes to
// the observer, aborts on a stop request and when no octet moved for the stall limit
// once the request is on its way (the connect limit covers the time before).
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& progress = *static_cast<Progress*>(user);
    if (progress.observer != nullptr) {
        if (progress.observer->stopRequested()) {
            progress.stopped = true;
            return 1; // aborts the transfer
        }
        if (received != progress.reported) {
            progress.reported = received;
            progress.observer->received(static_cast<std::uint64_t>(received));
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (!progress.started) {
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(progress.curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer <= 0)
            return 0;
        progress.started = true;
        progress.lastTraffic = now;
    }
    const std::uint64_t traffic = progress.received->headerOctets +
                                  static_cast<std::uint64_t>(received) +
                                  static_cast<std::uint64_t>(sent);
    if (traffic != progress.traffic) {
        progress.traffic = traffic;
        progress.lastTraffic = now;
    } else if (now - progress.lastTraffic >= progress.stallTimeout) {
        progress.stalled = true;
        return 1;
    }
    if (tooSlow(progress, now)) {
        progress.tooSlow = true;
        return 1;
    }
    return 0;
}

// Runs the transfer set up on `curl` to its end. The loop wakes at least every
// 100 ms, so that a stop request lands at once even while nothing arrives.
CURLcode perform(CURLM* multi, CURL* curl, Progress& progress) {
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode rc = CURLE_FAILED_INIT;
    for (bool done = false; !done;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                rc = message->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            break;
        if (progress.observer != nullptr && progress.observer->stopRequested()) {
            progress.stopped = true;
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, 100, nullptr) != CURLM_OK)
            break;
    }
    // Removing an unfinished transfer closes its connection.
    curl_multi_remove_handle(multi, curl);
    return rc;
}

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
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    // Asks for a compressed answer (the operations run to tens of megabytes of JSON, which
    // shrinks about tenfold) and has libcurl decode it as it arrives: the body callback
    // gets the decoded text, and no compressed copy is kept. An answer sent as it is
    // passes unchanged.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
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

    const CURLcode rc = perform(multi, curl, progress);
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
        auto reason = reasonOf(rc);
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
            exchange(handle_->curl, handle_->multi, *this, request, hop, observer, effectiveUrl);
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
