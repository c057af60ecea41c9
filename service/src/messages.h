#pragma once

#include "service/errors.h"
#include "service/rest.h"

#include <chrono>
#include <cstdint>
#include <string>

// The texts of the service client's errors, in one place.
namespace ctavrin::service::detail {

// What happened when no answer arrived, and what to do; `attempts` above 1 says how
// many tries were made.
std::string transportMessage(RequestFailed::Reason reason, int attempts,
                             std::chrono::seconds stallTimeout, std::uint64_t bodyBytes = 0);

// Whether a TLS verification result (OpenSSL's X509_V_ERR_*) says the certificate's issuer is
// not among the trusted authorities.
bool unknownIssuer(long verifyResult);

// What to do when the service's certificate comes from an authority this machine does not
// trust: the two ways to trust a company's own.
std::string unknownIssuerMessage();

// An answer's status line for the error texts, with the service's own top-level "message"
// ("HTTP/1.1 401 Unauthorized; mensagem do serviço: "...""). A proxy's or a server's own page
// (HTML or text, as a 502, 503 or 504 brings when the service is down or in maintenance)
// gives its title or first line instead, which often says when the service is back.
std::string statusAndMessage(const TRESTResponse& answer);

// What a status that says the request itself could not be taken means, and who can act on
// it; empty for the others. None of these is a matter of the e-mail and password.
std::string statusMeaning(int status);

// Raises the error for an answer whose status ends the exchange (the login when `login`,
// else the operations query), tried `attempts` times: HttpStatusError with the text for it.
[[noreturn]] void raiseStatus(const TRESTResponse& answer, bool login, int attempts);

// The service asked (Retry-After) to wait `asked` before another try, longer than the run
// waits: the text that says how long.
std::string longWaitMessage(const TRESTResponse& answer, bool login,
                            std::chrono::milliseconds asked);

} // namespace ctavrin::service::detail
