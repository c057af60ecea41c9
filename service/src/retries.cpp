#include "retries.h"

#include "answers.h"
#include "common/text.h"
#include "messages.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace ctavrin::service::detail {

namespace {

using std::chrono::milliseconds;

// The wait a Retry-After header asks for: delay-seconds or an HTTP date. None when the
// header is missing or unreadable.
std::optional<milliseconds> retryAfter(const TRESTResponse& answer) {
    const std::string value(trimmed(answer.header("Retry-After")));
    if (value.empty())
        return std::nullopt;
    if (std::all_of(value.begin(), value.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // More than a day is as good as forever here; the cap applies later.
        if (value.size() > 6)
            return milliseconds(std::chrono::hours(24));
        return milliseconds(std::chrono::seconds(std::stol(value)));
    }
    const time_t when = curl_getdate(value.c_str(), nullptr);
    if (when == -1)
        return std::nullopt;
    const auto seconds = std::max<long long>(
        static_cast<long long>(when) - static_cast<long long>(std::time(nullptr)), 0);
    return milliseconds(std::chrono::seconds(std::min<long long>(seconds, 86400)));
}

milliseconds withJitter(milliseconds wait) {
    thread_local std::minstd_rand random{std::random_device{}()};
    const auto spread = wait.count() / 10;
    if (spread <= 0)
        return wait;
    return wait + milliseconds(std::uniform_int_distribution<long long>(0, spread)(random));
}

bool stopRequested(const ExchangeObserver* observer) {
    return observer != nullptr && observer->stopRequested();
}

// Spends a retry wait; ends it early with Cancelled on a stop request.
void waitBeforeRetry(const TransportOptions& options, milliseconds wait,
                     ExchangeObserver* observer) {
    if (options.retrySleep) {
        options.retrySleep(wait);
    } else {
        const auto until = std::chrono::steady_clock::now() + wait;
        constexpr milliseconds kStep{50};
        for (auto now = std::chrono::steady_clock::now(); now < until;
             now = std::chrono::steady_clock::now()) {
            if (stopRequested(observer))
                throw Cancelled();
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(kStep, until - now));
        }
    }
    if (stopRequested(observer))
        throw Cancelled();
}

} // namespace

bool isRetriedStatus(int status) {
    return status == 429 || status == 502 || status == 503 || status == 504;
}

void sendWithRetries(TRESTRequest& request, Exchange exchange, ExchangeObserver* observer) {
    const TransportOptions& options = request.Client->Options;
    const bool login = exchange == Exchange::Login;
    const int tries = static_cast<int>(options.retryWaits.size()) + 1;
    for (int attempt = 1;; ++attempt) {
        if (stopRequested(observer))
            throw Cancelled();
        milliseconds wait{0};
        try {
            request.Execute(observer);
            const TRESTResponse& answer = *request.Response;
            // A body that ended with its connection inside the JSON it began was cut, as
            // one that stops short of its length is.
            if (answer.EndedWithConnection && answer.StatusCode >= 200 && answer.StatusCode < 300 &&
                endsInsideJson(answer.Content)) {
                const auto cut = RequestFailed::Reason::CutShort;
                throw RequestFailed(
                    cut, transportMessage(cut, 1, options.stallTimeout, answer.Content.size()),
                    "the body ended with the connection, inside its JSON text",
                    answer.Content.size());
            }
            if (!isRetriedStatus(answer.StatusCode) || (!login && unknownAssignor(answer.Content)))
                return;
            if (attempt == tries) {
                if (answer.StatusCode == 429 || answer.StatusCode >= 500)
                    raiseStatus(answer, login, attempt);
                return;
            }
            wait = withJitter(options.retryWaits[static_cast<std::size_t>(attempt - 1)]);
            if (const auto asked = retryAfter(answer); asked && *asked > wait) {
                // A wait longer than the run would take is not waited out a minute at a
                // time: the run ends now and says how long the service asked for.
                if (*asked > options.maxRetryWait)
                    throw HttpStatusError(answer.StatusCode,
                                          std::string(trimmed(answer.StatusLine())),
                                          longWaitMessage(answer, login, *asked));
                wait = *asked;
            }
        } catch (const RequestFailed& e) {
            if (!e.transient())
                throw;
            if (attempt == tries) {
                if (attempt == 1)
                    throw;
                throw RequestFailed(
                    e.reason(),
                    transportMessage(e.reason(), attempt, options.stallTimeout, e.bodyBytes()),
                    e.cause(), e.bodyBytes());
            }
            wait = withJitter(options.retryWaits[static_cast<std::size_t>(attempt - 1)]);
        }
        wait = std::min(wait, options.maxRetryWait);
        if (observer != nullptr)
            observer->retrying(attempt, wait);
        waitBeforeRetry(options, wait, observer);
    }
}

} // namespace ctavrin::service::detail
