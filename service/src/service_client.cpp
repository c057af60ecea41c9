#include "service/service_client.h"

#include "answers.h"
#include "messages.h"
#include "retries.h"
#include "service/json_field.h"
#include "urls.h"

#include <string>
#include <utility>

namespace ctavrin::service {

namespace {

const char kCheckLogin[] = " Confira \"Email de Autenticação\" e \"Senha de autenticação\" na aba "
                           "\"Configuração\" e tente de novo.";

bool unknownAssignor(const TRESTResponse& answer) {
    return detail::unknownAssignor(answer.Content);
}

void refuseUnsafeBaseUrl(const Settings& settings) {
    if (std::string refusal = detail::unsafeBaseUrl(settings.baseUrl, settings.allowHttp);
        !refusal.empty())
        throw RequestFailed(RequestFailed::Reason::InvalidUrl, refusal, {});
}

} // namespace

std::string baseUrlRefusal(const Settings& settings) {
    return detail::unsafeBaseUrl(settings.baseUrl, settings.allowHttp);
}

ServiceClient::ServiceClient(TransportOptions options) : RESTClient({}, std::move(options)) {
    RESTRequest.Client = &RESTClient;
    RESTRequest.Response = &RESTResponse1;
}

std::string ServiceClient::GetToken(const Settings& settings, ExchangeObserver* observer) {
    refuseUnsafeBaseUrl(settings);
    std::string result;
    // The login's own client and request, released on every path. The client has no
    // authenticator and starts with an empty cookie store.
    TRESTClient vRESTClient(settings.baseUrl, RESTClient.Options);
    vRESTClient.Options.maxBodyBytes = settings.maxResponseBytes;
    if (!settings.caFile.empty())
        vRESTClient.Options.caFile = settings.caFile;
    TRESTRequest vRESTRequest;
    vRESTClient.ContentType = "application/json"; // the form body goes out as a form
    vRESTRequest.Client = &vRESTClient;
    vRESTRequest.Response = &RESTResponse1;
    vRESTRequest.Method = TRESTRequestMethod::rmPOST;
    vRESTRequest.Resource = "auth/login";
    vRESTRequest.Params.clear();
    vRESTRequest.AddParameter("email", settings.email);
    vRESTRequest.AddParameter("password", settings.password);
    try {
        detail::sendWithRetries(vRESTRequest, detail::Exchange::Login, observer);
    } catch (const RedirectRefused& e) {
        throw LoginRefused(e.statusCode(),
                           "O serviço pediu que o login fosse enviado a outro servidor: de " +
                               e.from() + " para " + e.to() +
                               ". O e-mail e a senha não foram enviados para lá. Confira "
                               "\"Base URL\" na aba \"Configuração\"; se estiver certo, "
                               "avise o responsável pelo serviço.");
    }
    if (RESTResponse1.StatusCode >= 500)
        detail::raiseStatus(RESTResponse1, true, 1);
    result = getCamposJsonString(RESTResponse1.Content, "access_token");
    return result;
}

std::string ServiceClient::usableToken(const Settings& settings, ExchangeObserver* observer) {
    try {
        GetToken(settings, observer);
    } catch (const NotJson&) {
        // read below, with the answer's other faults
    } catch (const InvalidTypecast&) {
    }
    const TRESTResponse& answer = RESTResponse1;
    // A proxy's or a server's refusal of the request itself says nothing of the e-mail and
    // password: it is told as what it is.
    if (!detail::statusMeaning(answer.StatusCode).empty())
        detail::raiseStatus(answer, true, 1);
    if (answer.StatusCode >= 400)
        throw LoginRefused(answer.StatusCode, "O serviço recusou o login (" +
                                                  detail::statusAndMessage(answer) + ")." +
                                                  kCheckLogin);

    detail::LoginAnswer reading = detail::readLoginAnswer(answer.Content);
    if (!reading.problem.empty())
        throw LoginRefused(
            answer.StatusCode,
            "O serviço recusou o login: a resposta (" + detail::statusAndMessage(answer) +
                ") não traz um token de acesso utilizável: " + reading.problem + "." + kCheckLogin);
    return std::move(reading.token);
}

void ServiceClient::sendQuery(const Settings& settings, const std::string& taxNumber,
                              ExchangeObserver* observer) {
    RESTClient.Authenticator = &OAuth2Authenticator;
    RESTClient.ContentType = "application/json";
    RESTClient.BaseURL = settings.baseUrl;
    RESTClient.Options.maxBodyBytes = settings.maxResponseBytes;
    if (!settings.caFile.empty())
        RESTClient.Options.caFile = settings.caFile;
    RESTRequest.Client = &RESTClient;
    RESTRequest.Response = &RESTResponse1;
    RESTRequest.Method = TRESTRequestMethod::rmGET;
    RESTRequest.Resource = "operations/get/{chave}";
    RESTRequest.Accept = "application/json";
    RESTRequest.Params.clear();
    RESTRequest.AddParameter("chave", taxNumber, TRESTParameterKind::pkURLSEGMENT);
    // The operations are stored: a character the service did not send is never made up.
    RESTRequest.MarkInvalidText = true;
    detail::sendWithRetries(RESTRequest, detail::Exchange::Query, observer);
}

void ServiceClient::getOperacoes(const Settings& settings, const std::string& taxNumber,
                                 ExchangeObserver* observer) {
    // The token is a credential too: it goes nowhere the password may not.
    refuseUnsafeBaseUrl(settings);
    RESTRequest.Body.clear();
    const bool tokenWasHeld = !OAuth2Authenticator.AccessToken.empty();
    if (!tokenWasHeld)
        OAuth2Authenticator.AccessToken = usableToken(settings, observer);
    sendQuery(settings, taxNumber, observer);

    // A token from an earlier login that the service no longer accepts: log in once
    // more and send the query again, once.
    if (tokenWasHeld && RESTResponse1.StatusCode == 401 && !unknownAssignor(RESTResponse1)) {
        OAuth2Authenticator.AccessToken.clear();
        OAuth2Authenticator.AccessToken = usableToken(settings, observer);
        sendQuery(settings, taxNumber, observer);
    }

    const TRESTResponse& answer = RESTResponse1;
    if (answer.StatusCode < 400 || unknownAssignor(answer))
        return;
    if (answer.StatusCode == 401) {
        // A token the service refused right after issuing it is of no further use.
        OAuth2Authenticator.AccessToken.clear();
        throw LoginRefused(401, "O serviço recusou o token de acesso que acabou de emitir (" +
                                    detail::statusAndMessage(answer) + ")." + kCheckLogin);
    }
    detail::raiseStatus(answer, false, 1);
}

} // namespace ctavrin::service
