// Answers nested deeper than a JSON text may nest (512 levels): the login answer, a 401 body
// and a 503 body are each read as a body that is not JSON, however deep they go, and the
// client's stack never overflows. Nesting up to the limit is read as usual.
#include "exchange_fixtures.h"
#include "fake_service/fake_service.h"
#include "service/errors.h"
#include "service/service_client.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ctavrin::service::HttpStatusError;
using ctavrin::service::LoginRefused;
using ctavrin::service::NotJson;
using ctavrin::service::ServiceClient;
using ctavrin::service::Settings;
using ctavrin::service::TransportOptions;
using ctavrin::testing::countOf;
using ctavrin::testing::FakeService;
using ctavrin::testing::kCheckLogin;
using ctavrin::testing::kLoginPath;
using ctavrin::testing::kQueryPath;
using ctavrin::testing::nested;
using ctavrin::testing::Nesting;
using ctavrin::testing::quickRetries;
using ctavrin::testing::RecordedRequest;
using ctavrin::testing::Reply;

// An object `depth` deep in all whose first members give a token, a message and an unknown
// assignor: a reading that took them before it met the depth would act on them.
std::string deepBody(Nesting kind, int depth) {
    return R"({"access_token":"tok-deep","message":"Em manutenção","status":"404","deep":)" +
           nested(kind, depth - 1) + "}";
}

enum class Exchange { Login, Query };
enum class Raised { LoginRefused, HttpStatusError };

struct DeepCase {
    const char* name;
    Exchange where; // the login's answer, or the query's (after a login that gives a token)
    int status;
    Raised raised;
    std::string message; // as for a body that is not JSON
};

void PrintTo(const DeepCase& c, std::ostream* os) {
    *os << c.name;
}

const DeepCase kCases[] = {
    {"LoginAnswer", Exchange::Login, 200, Raised::LoginRefused,
     "O serviço recusou o login: a resposta (HTTP/1.1 200 OK) não traz um token de acesso "
     "utilizável: a resposta não é um objeto JSON." +
         std::string(kCheckLogin)},
    {"Login401", Exchange::Login, 401, Raised::LoginRefused,
     "O serviço recusou o login (HTTP/1.1 401 Unauthorized)." + std::string(kCheckLogin)},
    {"Login503", Exchange::Login, 503, Raised::HttpStatusError,
     "O serviço está indisponível e não atendeu o login depois de 4 tentativas (HTTP/1.1 503 "
     "Service Unavailable). Tente de novo mais tarde."},
    {"Query401", Exchange::Query, 401, Raised::LoginRefused,
     "O serviço recusou o token de acesso que acabou de emitir (HTTP/1.1 401 Unauthorized)." +
         std::string(kCheckLogin)},
    {"Query503", Exchange::Query, 503, Raised::HttpStatusError,
     "O serviço está indisponível e não atendeu a consulta de operações depois de 4 tentativas "
     "(HTTP/1.1 503 Service Unavailable). Tente de novo mais tarde."},
};

class DeepAnswer : public ::testing::TestWithParam<std::tuple<DeepCase, Nesting, int>> {
protected:
    Settings settings() const { return {service.baseUrl(), "ana@example.com", "s3cret"}; }

    // The error text of a query whose exchange `c.where` is answered with `body`.
    std::string errorFor(const DeepCase& c, const std::string& body) {
        Reply answer = Reply::json(body, c.status);
        if (c.where == Exchange::Login) {
            service.on("POST", kLoginPath, {answer});
        } else {
            service.on("POST", kLoginPath, {Reply::json(R"({"access_token":"tok-1"})")});
            service.on("GET", kQueryPath, {answer});
        }
        ServiceClient client(quickRetries());
        try {
            client.getOperacoes(settings(), "1");
        } catch (const LoginRefused& e) {
            EXPECT_EQ(c.raised, Raised::LoginRefused) << e.what();
            EXPECT_EQ(e.statusCode(), c.status);
            EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "");
            return e.what();
        } catch (const HttpStatusError& e) {
            EXPECT_EQ(c.raised, Raised::HttpStatusError) << e.what();
            EXPECT_EQ(e.statusCode(), c.status);
            return e.what();
        }
        ADD_FAILURE() << "no error raised";
        return {};
    }

    FakeService service;
};

TEST_P(DeepAnswer, IsReadAsABodyThatIsNotJson) {
    const auto& [c, kind, depth] = GetParam();
    const std::string deep = deepBody(kind, depth);

    EXPECT_EQ(errorFor(c, deep), c.message);
    const auto requests = service.requests();
    // A login answer past the limit gives no token: no query goes out with one.
    EXPECT_EQ(countOf(requests, kQueryPath) > 0, c.where == Exchange::Query);
    for (const auto& request : requests)
        EXPECT_EQ(request.header("Authorization").find("tok-deep"), std::string::npos);

    // The same exchange with a body that is no JSON at all ends the same way. (A page of HTML
    // or text would have its title or first line shown after a 503.)
    EXPECT_EQ(errorFor(c, "Em manutenção: nenhum JSON aqui"), c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeepAnswer,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Nesting::Arrays, Nesting::Objects),
                                            ::testing::Values(513, 200000)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Nesting::Arrays ? "Arrays"
                                                                                : "Objects") +
                                    std::to_string(std::get<2>(info.param));
                         });

class NestedToTheLimit : public ::testing::TestWithParam<Nesting> {
protected:
    Settings settings() const { return {service.baseUrl(), "ana@example.com", "s3cret"}; }

    FakeService service;
    ServiceClient client{quickRetries()};
};

TEST_P(NestedToTheLimit, LoginAnswerAndErrorBodyAreRead) {
    service.on("POST", kLoginPath,
               {Reply::json(R"({"access_token":"tok-1","deep":)" + nested(GetParam(), 511) + "}")});
    service.on("GET", kQueryPath,
               {Reply::json(R"({"message":"Em manutenção","deep":)" + nested(GetParam(), 511) + "}",
                            503)});

    try {
        client.getOperacoes(settings(), "1");
        ADD_FAILURE() << "no error raised";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "O serviço está indisponível e não atendeu a consulta de operações depois de 4 "
                  "tentativas (HTTP/1.1 503 Service Unavailable; mensagem do serviço: \"Em "
                  "manutenção\"). Tente de novo mais tarde.");
    }
    const auto requests = service.requests();
    ASSERT_EQ(countOf(requests, kQueryPath), 4u);
    EXPECT_EQ(requests.back().header("Authorization"), "Bearer tok-1");
}

// GetToken raises the lookup's own error, which "Testar conexão" shows: it says why.
TEST_P(NestedToTheLimit, OneLevelMoreIsNotJsonForGetToken) {
    service.on("POST", kLoginPath, {Reply::json(deepBody(GetParam(), 513))});
    try {
        client.GetToken(settings());
        ADD_FAILURE() << "no error raised";
    } catch (const NotJson& e) {
        EXPECT_EQ(std::string(e.what()),
                  "A resposta do serviço não está no formato JSON esperado. Tente de novo mais "
                  "tarde; se continuar, avise o responsável pelo serviço.\r\nDetalhe técnico: " +
                      e.cause());
        EXPECT_TRUE(e.cause().starts_with("JSON aninhado em mais de 512 níveis, na posição "))
            << e.cause();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NestedToTheLimit,
                         ::testing::Values(Nesting::Arrays, Nesting::Objects),
                         [](const auto& info) {
                             return std::string(info.param == Nesting::Arrays ? "Arrays"
                                                                              : "Objects");
                         });

} // namespace
