#include "service/service_client.h"

#include "service/json_field.h"

namespace ctavrin::service {

ServiceClient::ServiceClient(TransportOptions options) : RESTClient({}, std::move(options)) {
    RESTRequest.Client = &RESTClient;
    RESTRequest.Response = &RESTResponse1;
}

std::string ServiceClient::GetToken(const Settings& settings) {
    std::string result;
    // The login's own client and request, released on every path. The client has no
    // authenticator and starts with an empty cookie store.
    TRESTClient vRESTClient(settings.baseUrl, RESTClient.Options);
    TRESTRequest vRESTRequest;
    vRESTClient.ContentType = "application/json"; // the form body goes out as a form
    vRESTRequest.Client = &vRESTClient;
    vRESTRequest.Response = &RESTResponse1;
    vRESTRequest.Method = TRESTRequestMethod::rmPOST;
    vRESTRequest.Resource = "auth/login";
    vRESTRequest.Params.clear();
    vRESTRequest.AddParameter("email", settings.email);
    vRESTRequest.AddParameter("password", settings.password);
    vRESTRequest.Execute();
    result = getCamposJsonString(RESTResponse1.Content, "access_token");
    return result;
}

void ServiceClient::sendQuery(const Settings& settings, const std::string& _chave) {
    RESTClient.Authenticator = &OAuth2Authenticator;
    RESTClient.ContentType = "application/json";
    RESTClient.BaseURL = settings.baseUrl;
    RESTRequest.Client = &RESTClient;
    RESTRequest.Response = &RESTResponse1;
    RESTRequest.Method = TRESTRequestMethod::rmGET;
    RESTRequest.Resource = "operations/get/{chave}";
    RESTRequest.Accept = "application/json";
    RESTRequest.Params.clear();
    RESTRequest.AddParameter("chave", _chave, TRESTParameterKind::pkURLSEGMENT);
    RESTRequest.Execute();
}

void ServiceClient::getOperacoes(const Settings& settings, const std::string& _chave,
                                 ExchangeObserver* observer) {
    (void)observer;
    RESTRequest.Body.clear();
    const bool tokenWasHeld = !OAuth2Authenticator.AccessToken.empty();
    if (!tokenWasHeld)
        OAuth2Authenticator.AccessToken = GetToken(settings);
    sendQuery(settings, _chave);

    // A token from an earlier login that the service no longer accepts: log in once
    // more and send the query again, once.
    if (tokenWasHeld && RESTResponse1.StatusCode == 401) {
        OAuth2Authenticator.AccessToken.clear();
        OAuth2Authenticator.AccessToken = GetToken(settings);
        sendQuery(settings, _chave);
    }
}

} // namespace ctavrin::service
