#include "service/rest.h"

#include "encoding.h"
#include "service/errors.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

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

void TRESTClient::execute(const TRESTRequest& request, TRESTResponse& response) {
    // The handle is not reset between exchanges (libcurl 7.88 leaks the cookie-file
    // list on a reset): every option that differs between exchanges is set anew below.
    CURL* curl = handle_->curl;

    const std::string url = requestUrl(request);
    const bool hasForm =
        std::any_of(request.Params.begin(), request.Params.end(),
                    [](const auto& p) { return p.Kind == TRESTParameterKind::pkFORM; });
    const std::string body = hasForm ? detail::formBody(request.Params) : request.Body;

    HeaderList headers;
    headers.add("Accept: " + request.Accept);
    headers.add("Accept-Charset: " + request.AcceptCharset);
    if (hasForm)
        headers.add("Content-Type: application/x-www-form-urlencoded");
    else if (!ContentType.empty())
        headers.add("Content-Type: " + ContentType);
    if (Authenticator != nullptr)
        headers.add("Authorization: " + Authenticator->authorizationValue());
    headers.add("Expect:");

    Received received;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, Options.maxRedirects);
    // No proxy, not even one named by the environment: the settings file is the
    // program's only configuration.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!Options.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, Options.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(Options.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(Options.totalTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);
    if (request.Method == TRESTRequestMethod::rmPOST) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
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
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);

    TRESTResponse filled;
    filled.StatusCode = static_cast<int>(status);
    filled.StatusText = std::move(received.reason);
    filled.HttpVersion = versionText(version);
    filled.Headers = std::move(received.headers);
    filled.ContentType = filled.header("Content-Type");
    filled.Content = detail::decodeToUtf8(received.body, detail::charsetOf(filled.ContentType));
    response = std::move(filled);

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
