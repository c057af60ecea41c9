#pragma once

#include "service/errors.h"
#include "service/exchange.h"

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One transfer of the HTTP layer on libcurl: what arrives (the header lines, the body
// within its limit), the watch on its progress (stops, stalls, a rate too slow) and the loop
// that runs it. rest.cpp sets a transfer up and reads what it brought.
namespace ctavrin::service::detail {

// Whether two texts are equal, ASCII letters compared without their case.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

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

// libcurl's write callback (CURLOPT_WRITEFUNCTION), `user` a Received: keeps the body as it
// decodes, and ends the transfer when it would pass the limit.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user);

// libcurl's header callback (CURLOPT_HEADERFUNCTION), `user` a Received: the reason phrase
// and the header lines of the last response, and room made for its body.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user);

// The reason a libcurl failure is reported under.
RequestFailed::Reason reasonOf(CURLcode rc);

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

// Called by libcurl several times a second during a transfer: hands the body bytes to
// the observer, aborts on a stop request and when no octet moved for the stall limit
// once the request is on its way (the connect limit covers the time before).
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent);

// Runs the transfer set up on `curl` to its end. The loop wakes at least every
// 100 ms, so that a stop request lands at once even while nothing arrives.
CURLcode perform(CURLM* multi, CURL* curl, Progress& progress);

} // namespace ctavrin::service::detail
