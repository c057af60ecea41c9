#pragma once

#include "service/exchange.h"
#include "service/rest.h"

#include <cstdint>
#include <string>

namespace ctavrin::service {

// The settings that the service client reads at each request. The e-mail and password
// go only over https, or over http to this machine itself (localhost, 127.0.0.0/8, [::1],
// as written in the base URL), unless allowHttp (Settings::permitirHttp, the administrator's).
struct Settings {
    std::string baseUrl;
    std::string email;
    std::string password;
    bool allowHttp = false;
    // The most octets an answer may decode to (TransportOptions::maxBodyBytes); 0: no limit.
    std::uint64_t maxResponseBytes = std::uint64_t{1024} << 20;
    // A PEM file of certificates trusted besides the machine's store
    // (TransportOptions::caFile); empty: the store alone, or the options' own file.
    std::string caFile = {};
};

// Why the login and the query would refuse the base URL without sending anything (no
// scheme, a password in it, http to another machine without allowHttp); empty when they
// would send. The text is the one RequestFailed (InvalidUrl) carries.
std::string baseUrlRefusal(const Settings& settings);

// The service objects of the main window and the two operations on them: the login
// that yields the bearer token and the operations query of one assignor.
class ServiceClient {
public:
    explicit ServiceClient(TransportOptions options = {});

    TRESTClient RESTClient;
    TRESTRequest RESTRequest;
    TRESTResponse RESTResponse1;
    TOAuth2Authenticator OAuth2Authenticator;

    // Logs in with a client of its own (empty cookie store) and returns the text of
    // the answer's top-level "access_token", or empty text. The answer lands in
    // RESTResponse1. Does not touch OAuth2Authenticator. A transport failure, 429, 502,
    // 503 and 504 are tried again (see TransportOptions::retryWaits). Raises
    // RequestFailed when no answer arrives, HttpStatusError on a status of 500 or above
    // or a 429 after the last try, Cancelled on a stop request, NotJson or
    // InvalidTypecast when the answer is not a JSON object. A 4xx is no error here.
    // Raises RequestFailed (InvalidUrl), sending nothing, when the base URL names no
    // scheme, or names http for another machine without settings.allowHttp; and
    // LoginRefused, sending nothing there, when the login is redirected to another
    // scheme, host or port.
    std::string GetToken(const Settings& settings, ExchangeObserver* observer = nullptr);

    // Logs in when no token is held, then sends the operations query for the tax
    // number `taxNumber`; the answer is in RESTResponse1. Raises LoginRefused when the
    // login yields no usable token (status of 400 or above, not JSON, no non-empty text
    // "access_token", a token with characters outside the bearer token set: nothing is
    // sent with it). A 401 to a token held from an earlier login drops that token, logs
    // in again and sends the query once more; a 401 to a token just obtained is
    // LoginRefused. A query answered with 400 or above raises HttpStatusError, unless its
    // top-level "status" is "404" (the service does not know the assignor; the caller
    // reads that). Retries, time limits and the other errors as for GetToken.
    // `observer`, when given, can stop the exchange (Cancelled) and hears its progress.
    void getOperacoes(const Settings& settings, const std::string& taxNumber,
                      ExchangeObserver* observer = nullptr);

private:
    // Logs in and returns a token that may be sent, or raises LoginRefused.
    std::string usableToken(const Settings& settings, ExchangeObserver* observer);
    void sendQuery(const Settings& settings, const std::string& taxNumber,
                   ExchangeObserver* observer);
};

} // namespace ctavrin::service
