#pragma once

#include "service/exchange.h"
#include "service/rest.h"

// The service client's retries: which answers and failures are tried again, how long each
// wait lasts (the options' waits, a little jitter, the answer's Retry-After), and the loop that
// sends a request until it has an answer to keep.
namespace ctavrin::service::detail {

enum class Exchange { Login, Query };

// 429, 502, 503 and 504: the service is busy or down for a while.
bool isRetriedStatus(int status);

// Executes `request` with its client's options, trying again while it fails in a way worth
// another try (a transient RequestFailed, a retried status); the last answer is left in the
// request's response, whatever its status. A query answered "404" for an unknown assignor is
// not tried again. Raises RequestFailed and HttpStatusError after the last try, HttpStatusError
// at once when the service asks to wait longer than maxRetryWait, Cancelled on a stop request.
void sendWithRetries(TRESTRequest& request, Exchange exchange, ExchangeObserver* observer);

} // namespace ctavrin::service::detail
