#include "transfer.h"

#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ctavrin::service::detail {

namespace {

// The most room made for a body ahead of its arrival.
constexpr std::uint64_t kMaxReserve = std::uint64_t{512} << 20;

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

} // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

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

} // namespace ctavrin::service::detail
