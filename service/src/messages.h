#pragma once

#include "service/errors.h"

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

} // namespace ctavrin::service::detail
