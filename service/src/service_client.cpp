#include "service/service_client.h"

#include "answers.h"
#include "common/json_limits.h"
#include "common/text.h"
#include "encoding.h"
#include "messages.h"
#include "service/json_field.h"
#include "urls.h"

#include <curl/curl.h>
#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <utility>

namespace ctavrin::service {

namespace {

using std::chrono::milliseconds;

const char kCheckLogin[] = " Confira \"Email de Autenticação\" e \"Senha de autenticação\" na aba "
                           "\"Configuração\" e tente de novo.";

// Hands the reader's events on to a document under construction, and stops the reading
// (the reader then reports an error) at an object or array that would nest deeper than
// kMaxJsonDepth.
class DepthBound {
public:
    explicit DepthBound(rapidjson::Document& document) : document_(document) {}

    bool Null() { return document_.Null(); }
    bool Bool(bool b) { return document_.Bool(b); }
    bool Int(int i) { return document_.Int(i); }
    bool Uint(unsigned u) { return document_.Uint(u); }
    bool Int64(std::int64_t i) { return document_.Int64(i); }
    bool Uint64(std::uint64_t u) { return document_.Uint64(u); }
    bool Double(double d) { return document_.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
        return document_.RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        return document_.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        return document_.Key(text, length, copy);
    }
    bool StartObject() { return open() && document_.StartObject(); }
    bool StartArray() { return open() && document_.StartArray(); }
    bool EndObject(rapidjson::SizeType members) {
        --depth_;
        return document_.EndObject(members);
    }
    bool EndArray(rapidjson::SizeType elements) {
        --depth_;
        return document_.EndArray(elements);
    }

private:
    bool open() {
        if (depth_ == kMaxJsonDepth)
            return false;
        ++depth_;
        return true;
    }

    rapidjson::Document& document_;
    int depth_ = 0;
};

// The answer parsed as JSON, or a null document when it is not JSON or nests deeper than
// kMaxJsonDepth. The reading is iterative, so the call stack stays flat whatever the text;
// nothing walks the document recursively afterwards (its values live in its own pool and
// are released with it at once). Never raises.
rapidjson::Document parsed(const std::string& content) {
    rapidjson::Document document;
    bool whole = false;
    auto events = [&content, &whole](rapidjson::Document& target) {
        rapidjson::MemoryStream memory(content.data(), content.size());
        // As Document::Parse reads a text: a UTF-8 byte-order mark before it is skipped.
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
        DepthBound bound(target);
        rapidjson::Reader reader;
        whole = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, bound).IsError();
        return whole;
    };
    document.Populate(events);
    if (!whole)
        document.SetNull();
    return document;
}

// The last top-level pair named `name` (blanks and controls around the name ignored,
// as getCamposJsonString does), or null.
const rapidjson::Value* topLevel(const rapidjson::Document& document, std::string_view name) {
    if (!document.IsObject())
        return nullptr;
    const rapidjson::Value* found = nullptr;
    for (const auto& member : document.GetObject()) {
        if (trimmed({member.name.GetString(), member.name.GetStringLength()}) == name)
            found = &member.value;
    }
    return found;
}

// "HTTP/1.1 401 Unauthorized; mensagem do serviço: "..."", for the error texts. A proxy's
// or a server's own page (HTML or text, as a 502, 503 or 504 brings when the service is
// down or in maintenance) gives its title or first line instead, which often says when the
// service is back.
std::string statusAndMessage(const TRESTResponse& answer) {
    std::string text = printable(trimmed(answer.StatusLine()));
    const std::string message = detail::serviceMessage(answer.Content);
    if (!message.empty())
        text += "; mensagem do serviço: \"" + message + "\"";
    else if (const std::string page = answer.StatusCode >= 502 && answer.StatusCode <= 504
                                          ? detail::pageLine(answer.ContentType, answer.Content)
                                          : std::string();
             !page.empty())
        text += "; página do servidor: \"" + page + "\"";
    return text;
}

bool unknownAssignor(const TRESTResponse& answer) {
    return detail::unknownAssignor(answer.Content);
}

bool isRetriedStatus(int status) {
    return status == 429 || status == 502 || status == 503 || status == 504;
}

// A bearer token as it may stand in the Authorization header: letters, digits, "-",
// ".", "_", "~", "+", "/", then "=" only at the end. Anything else (line breaks,
// blanks, controls, other signs) could change the request.
bool isBearerToken(std::string_view token) {
    std::size_t end = token.size();
    while (end > 0 && token[end - 1] == '=')
        --end;
    if (end == 0)
        return false;
    return std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
               c == '~' || c == '+' || c == '/';
    });
}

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

const char* exchangeName(bool login) {
    return login ? "o login" : "a consulta de operações";
}

std::string afterAttempts(int attempts) {
    return attempts > 1 ? " depois de " + std::to_string(attempts) + " tentativas" : "";
}

// What a status that says the request itself could not be taken means, and who can act on
// it; empty for the others. None of these is a matter of the e-mail and password.
std::string statusMeaning(int status) {
    switch (status) {
    case 400:
        return "o serviço não entendeu o pedido; avise o responsável pelo serviço.";
    case 405:
        return "o endereço não aceita este pedido; confira \"Base URL\" na aba \"Configuração\" "
               "(ele termina em /api/v1/); se estiver certo, avise o responsável pelo serviço.";
    case 407:
        return "um proxy da rede pede autenticação, e o programa não passa por proxy; avise o "
               "responsável pela rede.";
    case 408:
        return "o servidor cansou de esperar o pedido; tente de novo, e se continuar avise o "
               "responsável pela rede.";
    case 413:
        return "o servidor recusou o tamanho do pedido; avise o responsável pelo serviço.";
    case 414:
        return "o servidor recusou o endereço do pedido, longo demais; confira \"Base URL\" na "
               "aba \"Configuração\"; se estiver certo, avise o responsável pelo serviço.";
    case 421:
        return "o pedido chegou a um servidor que não atende este endereço; avise o responsável "
               "pelo serviço (a configuração do proxy ou do certificado).";
    case 431:
        return "o servidor recusou os cabeçalhos do pedido, grandes demais; avise o responsável "
               "pelo serviço.";
    case 451:
        return "o servidor não pode atender o pedido por motivo legal; avise o responsável pelo "
               "serviço.";
    case 501:
        return "o servidor não sabe atender este pedido; avise o responsável pelo serviço.";
    case 505:
        return "o servidor não aceita a versão do HTTP do pedido; avise o responsável pelo "
               "serviço.";
    default:
        return {};
    }
}

// "1 h", "2 h 30 min", "90 s" as "1 min 30 s": a wait the service asked for.
std::string durationText(milliseconds wait) {
    const long long total = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    const long long hours = total / 3600, minutes = total % 3600 / 60, seconds = total % 60;
    // Appended piece by piece: GCC 12's restrict check mistakes "…" + std::to_string(…)
    // in an optimized build.
    std::string text;
    auto add = [&text](long long amount, const char* unit) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(amount);
        text += unit;
    };
    if (hours > 0) {
        add(hours, " h");
        if (minutes > 0)
            add(minutes, " min");
    } else if (minutes > 0) {
        add(minutes, " min");
        if (seconds > 0)
            add(seconds, " s");
    } else {
        add(seconds, " s");
    }
    return text;
}

// The error for an answer whose status ends the exchange.
[[noreturn]] void raiseStatus(const TRESTResponse& answer, bool login, int attempts) {
    const int status = answer.StatusCode;
    const std::string what = exchangeName(login);
    const std::string detail = " (" + statusAndMessage(answer) + ").";
    std::string message;
    if (const std::string meaning = statusMeaning(status); !meaning.empty())
        message =
            "O servidor não atendeu " + what + " (" + statusAndMessage(answer) + "): " + meaning;
    else if (status == 429)
        message = "O serviço recebeu pedidos demais e não atendeu " + what +
                  afterAttempts(attempts) + detail + " Aguarde alguns minutos e tente de novo.";
    else if (isRetriedStatus(status))
        message = "O serviço está indisponível e não atendeu " + what + afterAttempts(attempts) +
                  detail + " Tente de novo mais tarde.";
    else if (status >= 500)
        message = "O serviço falhou ao atender " + what + detail +
                  " Tente de novo mais tarde; se continuar, avise o responsável pelo serviço.";
    else
        message = "O serviço recusou " + what + " do cedente" + detail +
                  " Confira o cedente informado e o usuário em \"Email de Autenticação\" na aba "
                  "\"Configuração\"; se estiverem certos, avise o responsável pelo serviço.";
    throw HttpStatusError(status, std::string(trimmed(answer.StatusLine())), message);
}

} // namespace

namespace detail {

std::string pageLine(const std::string& contentType, const std::string& content) {
    std::string type = contentType.substr(0, contentType.find(';'));
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    type = std::string(trimmed(type));
    const bool html = type == "text/html" || type == "application/xhtml+xml";
    if (!html && type != "text/plain")
        return {};
    // Only the start of a page is read: a title or a first line stands there.
    std::string text = content.substr(0, 64 * 1024);
    if (html) {
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto open = lower.find("<title");
        const auto start = open == std::string::npos ? open : lower.find('>', open);
        const auto end = start == std::string::npos ? start : lower.find("</title", start);
        std::string title =
            end == std::string::npos ? std::string() : text.substr(start + 1, end - start - 1);
        if (std::string(trimmed(title)).empty()) {
            // No title: the page's text, its tags, scripts and styles left out.
            std::string plain;
            bool inTag = false;
            for (std::size_t k = 0; k < text.size(); ++k) {
                if (!inTag && text[k] == '<') {
                    for (const char* skipped : {"<script", "<style"})
                        if (lower.compare(k, std::strlen(skipped), skipped) == 0) {
                            const auto close = lower.find("</" + std::string(skipped + 1), k);
                            k = close == std::string::npos ? text.size() : close;
                        }
                    inTag = true;
                    plain += '\n';
                } else if (inTag && text[k] == '>') {
                    inTag = false;
                } else if (!inTag) {
                    plain += text[k];
                }
            }
            title = plain;
        }
        text = title;
        for (const auto& [entity, character] :
             {std::pair<std::string_view, std::string_view>{"&nbsp;", " "},
              {"&lt;", "<"},
              {"&gt;", ">"},
              {"&quot;", "\""},
              {"&#39;", "'"},
              {"&amp;", "&"}})
            for (auto at = text.find(entity); at != std::string::npos;
                 at = text.find(entity, at + character.size()))
                text.replace(at, entity.size(), character);
    }
    // The first line with something on it, its blanks run together.
    std::string line;
    for (std::size_t k = 0; k < text.size() && line.empty(); ++k) {
        const auto next = std::min(text.find('\n', k), text.size());
        std::string candidate;
        for (std::size_t m = k; m < next; ++m) {
            const char c = text[m] == '\t' || text[m] == '\r' ? ' ' : text[m];
            if (c != ' ' || (!candidate.empty() && candidate.back() != ' '))
                candidate += c;
        }
        line = std::string(trimmed(candidate));
        k = next;
    }
    constexpr std::size_t kLongest = 120;
    if (line.size() > kLongest) {
        std::size_t cut = kLongest;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line = line.substr(0, cut) + "…";
    }
    return printable(line);
}

bool endsInsideJson(const std::string& content) {
    rapidjson::MemoryStream memory(content.data(), content.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
    rapidjson::BaseReaderHandler<> ignore;
    rapidjson::Reader reader;
    const rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseIterativeFlag>(stream, ignore);
    // The reading failed where the text ran out, after it had begun: the rest never came.
    std::size_t blanks = 0;
    while (blanks < content.size() && std::isspace(static_cast<unsigned char>(content[blanks])))
        ++blanks;
    return result.IsError() && blanks < content.size() && result.Offset() >= content.size();
}

LoginAnswer readLoginAnswer(const std::string& content) {
    LoginAnswer answer;
    bool isObject = true;
    try {
        answer.token = getCamposJsonString(content, "access_token");
    } catch (const NotJson&) {
        isObject = false;
    } catch (const InvalidTypecast&) {
        isObject = false;
    }
    const auto document = parsed(content);
    const auto* value = topLevel(document, "access_token");
    if (!isObject)
        answer.problem = "a resposta não é um objeto JSON";
    else if (value == nullptr)
        answer.problem = "falta \"access_token\"";
    else if (!value->IsString() || value->GetStringLength() == 0)
        answer.problem = "\"access_token\" não é um texto preenchido";
    else if (!isBearerToken({value->GetString(), value->GetStringLength()}) ||
             !isBearerToken(answer.token))
        answer.problem =
            "o token tem caracteres que um token de acesso não pode ter e não foi usado";
    return answer;
}

std::string serviceMessage(const std::string& content) {
    const auto document = parsed(content);
    const auto* value = topLevel(document, "message");
    if (value == nullptr || !value->IsString())
        return {};
    std::string text = printable({value->GetString(), value->GetStringLength()});
    constexpr std::size_t kLongest = 300;
    if (text.size() > kLongest) {
        std::size_t cut = kLongest;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text = text.substr(0, cut) + "...";
    }
    return std::string(trimmed(text));
}

// Read as the reception run reads it; an answer that is not a JSON object is no such
// answer.
bool unknownAssignor(const std::string& content) {
    try {
        return getCamposJsonString(content, "status") == "404";
    } catch (const ServiceError&) {
        return false;
    }
}

} // namespace detail

namespace {

// A host that is this machine itself, as written: localhost, 127.0.0.0/8 or [::1].
bool loopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]")
        return true;
    int parts = 0;
    std::size_t at = 0;
    int first = -1;
    while (at <= host.size()) {
        const std::size_t end = std::min(host.find('.', at), host.size());
        int value = 0;
        const auto [stop, error] = std::from_chars(host.data() + at, host.data() + end, value);
        if (error != std::errc() || stop != host.data() + end || end == at || value > 255)
            return false;
        if (first < 0)
            first = value;
        ++parts;
        at = end + 1;
    }
    return parts == 4 && first == 127;
}

// The e-mail and password go over https, or over http only to this machine or where the
// administrator allowed it; a base URL without a scheme is not taken for http.
std::string unsafeBaseUrl(const Settings& settings) {
    const std::string written(trimmed(settings.baseUrl));
    std::string lower = written;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Shown without any user name or password it carries.
    const std::string shown = detail::withoutUserInfo(written);
    if (detail::hasPassword(written))
        return "O endereço em \"Base URL\" na aba \"Configuração\" (\"" + shown +
               "\") traz uma senha. Tire o usuário e a senha do endereço: a senha do serviço vai "
               "em \"Senha de autenticação\", na mesma aba, e nunca é mostrada nem gravada no "
               "histórico.";
    const bool http = lower.starts_with("http://");
    if (!http && !lower.starts_with("https://"))
        return "O endereço em \"Base URL\" na aba \"Configuração\" (\"" + shown +
               "\") não começa por https://. Escreva-o na forma https://servidor/api/v1/ e "
               "tente de novo.";
    if (!http || settings.allowHttp)
        return {};
    const auto parts = detail::schemeAndHost(written);
    if (parts && loopbackHost(parts->second))
        return {};
    return "O endereço em \"Base URL\" na aba \"Configuração\" (\"" + shown +
           "\") usa http://, e o e-mail e a senha iriam sem criptografia pela rede até " +
           (parts ? printable(parts->second) : shown) +
           ". Use https://servidor/api/v1/. Só este computador (localhost, 127.0.0.1) é "
           "alcançado por http, a menos que o administrador o permita no arquivo de "
           "configurações.";
}

void refuseUnsafeBaseUrl(const Settings& settings) {
    if (std::string refusal = unsafeBaseUrl(settings); !refusal.empty())
        throw RequestFailed(RequestFailed::Reason::InvalidUrl, refusal, {});
}

} // namespace

std::string baseUrlRefusal(const Settings& settings) {
    return unsafeBaseUrl(settings);
}

ServiceClient::ServiceClient(TransportOptions options) : RESTClient({}, std::move(options)) {
    RESTRequest.Client = &RESTClient;
    RESTRequest.Response = &RESTResponse1;
}

void ServiceClient::send(TRESTRequest& request, Exchange exchange, ExchangeObserver* observer) {
    const TransportOptions& options = RESTClient.Options;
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
                detail::endsInsideJson(answer.Content)) {
                const auto cut = RequestFailed::Reason::CutShort;
                throw RequestFailed(
                    cut,
                    detail::transportMessage(cut, 1, options.stallTimeout, answer.Content.size()),
                    "the body ended with the connection, inside its JSON text",
                    answer.Content.size());
            }
            if (!isRetriedStatus(answer.StatusCode) || (!login && unknownAssignor(answer)))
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
                    throw HttpStatusError(
                        answer.StatusCode, std::string(trimmed(answer.StatusLine())),
                        "O serviço não atendeu " + std::string(exchangeName(login)) + " (" +
                            statusAndMessage(answer) + ") e pediu para esperar " +
                            durationText(*asked) +
                            " antes de uma nova tentativa. Tente de novo depois disso.");
                wait = *asked;
            }
        } catch (const RequestFailed& e) {
            if (!e.transient())
                throw;
            if (attempt == tries) {
                if (attempt == 1)
                    throw;
                throw RequestFailed(e.reason(),
                                    detail::transportMessage(e.reason(), attempt,
                                                             options.stallTimeout, e.bodyBytes()),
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
        send(vRESTRequest, Exchange::Login, observer);
    } catch (const RedirectRefused& e) {
        throw LoginRefused(e.statusCode(),
                           "O serviço pediu que o login fosse enviado a outro servidor: de " +
                               e.from() + " para " + e.to() +
                               ". O e-mail e a senha não foram enviados para lá. Confira "
                               "\"Base URL\" na aba \"Configuração\"; se estiver certo, "
                               "avise o responsável pelo serviço.");
    }
    if (RESTResponse1.StatusCode >= 500)
        raiseStatus(RESTResponse1, true, 1);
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
    if (!statusMeaning(answer.StatusCode).empty())
        raiseStatus(answer, true, 1);
    if (answer.StatusCode >= 400)
        throw LoginRefused(answer.StatusCode, "O serviço recusou o login (" +
                                                  statusAndMessage(answer) + ")." + kCheckLogin);

    detail::LoginAnswer reading = detail::readLoginAnswer(answer.Content);
    if (!reading.problem.empty())
        throw LoginRefused(answer.StatusCode,
                           "O serviço recusou o login: a resposta (" + statusAndMessage(answer) +
                               ") não traz um token de acesso utilizável: " + reading.problem +
                               "." + kCheckLogin);
    return std::move(reading.token);
}

void ServiceClient::sendQuery(const Settings& settings, const std::string& _chave,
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
    RESTRequest.AddParameter("chave", _chave, TRESTParameterKind::pkURLSEGMENT);
    // The operations are stored: a character the service did not send is never made up.
    RESTRequest.MarkInvalidText = true;
    send(RESTRequest, Exchange::Query, observer);
}

void ServiceClient::getOperacoes(const Settings& settings, const std::string& _chave,
                                 ExchangeObserver* observer) {
    // The token is a credential too: it goes nowhere the password may not.
    refuseUnsafeBaseUrl(settings);
    RESTRequest.Body.clear();
    const bool tokenWasHeld = !OAuth2Authenticator.AccessToken.empty();
    if (!tokenWasHeld)
        OAuth2Authenticator.AccessToken = usableToken(settings, observer);
    sendQuery(settings, _chave, observer);

    // A token from an earlier login that the service no longer accepts: log in once
    // more and send the query again, once.
    if (tokenWasHeld && RESTResponse1.StatusCode == 401 && !unknownAssignor(RESTResponse1)) {
        OAuth2Authenticator.AccessToken.clear();
        OAuth2Authenticator.AccessToken = usableToken(settings, observer);
        sendQuery(settings, _chave, observer);
    }

    const TRESTResponse& answer = RESTResponse1;
    if (answer.StatusCode < 400 || unknownAssignor(answer))
        return;
    if (answer.StatusCode == 401) {
        // A token the service refused right after issuing it is of no further use.
        OAuth2Authenticator.AccessToken.clear();
        throw LoginRefused(401, "O serviço recusou o token de acesso que acabou de emitir (" +
                                    statusAndMessage(answer) + ")." + kCheckLogin);
    }
    raiseStatus(answer, false, 1);
}

} // namespace ctavrin::service
