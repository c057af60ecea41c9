#pragma once

#include "service/errors.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace ctavrin::service {

// Whoever waits on an exchange with the service: it can stop the exchange and hears how it
// goes. The calls come on the thread that runs the exchange; stopRequested() may be asked
// often (at least every few hundred milliseconds while bytes flow, a transfer stalls or a
// retry waits), so it must be cheap and safe to call while another thread asks for the stop.
class ExchangeObserver {
public:
    virtual ~ExchangeObserver() = default;
    // True ends the exchange at once with Cancelled: the transfer is aborted and a retry
    // wait ends.
    virtual bool stopRequested() const { return false; }
    // Body bytes received so far in the current request.
    virtual void received(std::uint64_t bytes) { (void)bytes; }
    // The body's bytes as they arrive, decoded, of every response (redirects, error pages and
    // the login's included): `part` follows the first `offset` bytes of its body, so 0 begins
    // another body. Must not raise.
    virtual void bodyPart(std::string_view part, std::uint64_t offset) {
        (void)part;
        (void)offset;
    }
    // The request failed in a way worth another try, made after `wait`; `attempt` counts the
    // tries made so far (1 after the first).
    virtual void retrying(int attempt, std::chrono::milliseconds wait) {
        (void)attempt;
        (void)wait;
    }
};

// The exchange was stopped on request. Nothing was received that counts.
class Cancelled : public ServiceError {
public:
    Cancelled() : ServiceError("Recepção cancelada") {}
};

} // namespace ctavrin::service
