#pragma once

#include "service/exchange.h"
#include "service/rest.h"

#include <string>

namespace ctavrin::service {

// The three texts of the settings that the service client reads at each request.
struct Settings {
    std::string baseUrl;
    std::string email;
    std::string password;
};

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
    // RESTResponse1. Does not touch OAuth2Authenticator.
    std::string GetToken(const Settings& settings);

    // Logs in when no token is held, then sends the operations query for the tax
    // number `_chave`; the answer is in RESTResponse1. A 401 to a token held from an
    // earlier login drops that token, logs in again and sends the query once more.
    // `observer`, when given, can stop the exchange and hears its progress.
    void getOperacoes(const Settings& settings, const std::string& _chave,
                      ExchangeObserver* observer = nullptr);

private:
    void sendQuery(const Settings& settings, const std::string& _chave);
    TransportOptions options_;
};

} // namespace ctavrin::service
