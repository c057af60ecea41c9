/*
 * Builds the Portuguese texts for the service client's errors and raises the HTTP status error.
 * transportMessage turns a RequestFailed reason, an attempt count, the stall timeout and a byte
 * count into a sentence that says what happened and what to do. For an answer that came with a
 * failing status, statusAndMessage, statusMeaning and raiseStatus build an HttpStatusError, and
 * longWaitMessage covers a Retry-After wait longer than the run allows. The anonymous helpers
 * format megabytes, durations and the "after N tries" suffix.
 */
#include "messages.h"

#include "answers.h"
#include "common/text.h"
#include "retries.h"

namespace ctavrin::service {

namespace {

// Shared by the NotJson constructor and the Undecodable transport reason, so a body that cannot be
// decoded and one that is not JSON read the same to the user.
const char kNotJson[] = "A resposta do serviço não está no formato JSON esperado. Tente de novo "
                        "mais tarde; se continuar, avise o responsável pelo serviço.";

} // namespace

// The user-facing text is always kNotJson; only `detail` varies from one error to another.
NotJson::NotJson(const std::string& detail) : ServiceError(kNotJson, detail) {}

namespace detail {

namespace {

// Points the user to the field to check; it is spliced into the Unreachable, InvalidUrl, Insecure
// and fallback texts.
const char kBaseUrlHint[] = "\"Base URL\" na aba \"Configuração\"";

// "1024 MB", "0,5 MB": octets in megabytes of 2^20, as the setting counts them.
std::string megabytes(std::uint64_t octets) {
    // Worked example: 1572864 octets gives whole = 1 and low bits 524288. Then 524288 * 10 >> 20 =
    // 5, so the text is "1,5 MB". Tenths are truncated, not rounded. The low part is below 2^20,
    // so multiplying it by 10 cannot overflow.
    const std::uint64_t whole = octets >> 20;
    const std::uint64_t tenths = ((octets & ((1u << 20) - 1)) * 10) >> 20;
    // Appended piece by piece: GCC 12's restrict check mistakes "," + std::to_string(…) in an
    // optimized build.
    std::string text = std::to_string(whole);
    // A whole number of megabytes shows no decimal part, for example "1024 MB". Zero octets gives
    // "0 MB".
    if (tenths != 0) {
        text += ',';
        text += std::to_string(tenths);
    }
    text += " MB";
    return text;
}

std::string afterAttempts(int attempts) {
    // A count of 0 or 1 gives an empty suffix, so a first-try failure names no count. A count of 3
    // gives " depois de 3 tentativas".
    return attempts > 1 ? " depois de " + std::to_string(attempts) + " tentativas" : "";
}

// The article is part of the text because callers put it right after verbs such as "atendeu" and
// "recusou".
const char* exchangeName(bool login) {
    return login ? "o login" : "a consulta de operações";
}

// "1 h", "2 h 30 min", "90 s" as "1 min 30 s": a wait the service asked for.
std::string durationText(std::chrono::milliseconds wait) {
    // The wait is truncated to whole seconds, so 1500 ms shows as "1 s" and anything under a
    // second shows as "0 s".
    const long long total = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    const long long hours = total / 3600, minutes = total % 3600 / 60, seconds = total % 60;
    // Appended piece by piece: GCC 12's restrict check mistakes "…" + std::to_string(…)
    // in an optimized build.
    std::string text;
    // Puts a space before every piece except the first, which gives "2 h 30 min" rather than a
    // leading blank.
    auto add = [&text](long long amount, const char* unit) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(amount);
        text += unit;
    };
    // At most two units are shown: seconds are dropped once there are hours. For example, 5430 s
    // becomes "1 h 30 min", 90 s becomes "1 min 30 s", and 0 s becomes "0 s".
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

} // namespace

// Only CutShort and TooLarge read `bodyBytes`, and for TooLarge the exchange passes the configured
// limit rather than the bytes received. Only Stalled and TooSlow read `stallTimeout`.
std::string transportMessage(RequestFailed::Reason reason, int attempts,
                             std::chrono::seconds stallTimeout, std::uint64_t bodyBytes) {
    using Reason = RequestFailed::Reason;
    switch (reason) {
    case Reason::CutShort:
        return "A resposta do serviço chegou cortada" + afterAttempts(attempts) +
               ": a conexão terminou depois de " + std::to_string(bodyBytes) +
               " bytes, antes do fim. Tente de novo; se continuar, avise o responsável pelo "
               "serviço.";
    case Reason::Unreachable:
        return "O serviço não respondeu" + afterAttempts(attempts) +
               ". Verifique a conexão com a rede e o endereço em " + kBaseUrlHint +
               ", e tente de novo.";
    case Reason::Stalled:
        return "O serviço parou de responder: nenhum dado chegou em " +
               std::to_string(stallTimeout.count()) + " s" + afterAttempts(attempts) +
               ". Tente de novo mais tarde; se continuar, avise o responsável pelo serviço.";
    case Reason::InvalidUrl:
        return std::string("O endereço do serviço não é válido. Corrija ") + kBaseUrlHint +
               " (por exemplo https://servidor/api/v1/) e tente de novo.";
    case Reason::Insecure:
        return std::string("Não foi possível estabelecer uma conexão segura com o serviço: o "
                           "certificado do servidor não foi aceito ou a negociação TLS falhou. "
                           "Confira ") +
               kBaseUrlHint + "; se estiver certo, avise o responsável pelo serviço.";
    case Reason::Undecodable:
        // A body that does not decode reads as no JSON at all.
        return kNotJson;
    case Reason::TooSlow:
        return "O serviço está enviando a resposta devagar demais: menos de 1 KB/s em média "
               "durante " +
               std::to_string(stallTimeout.count()) + " s" + afterAttempts(attempts) +
               ". Tente de novo mais tarde; se continuar, verifique a rede e avise o responsável "
               "pelo serviço.";
    case Reason::TooLarge:
        return "A resposta do serviço passou de " + megabytes(bodyBytes) +
               " e foi interrompida: esse é o limite de \"LimiteRespostaMB\" no arquivo de "
               "configuração. Nada dela foi gravado. Se o cedente tem mesmo tantas operações, "
               "aumente \"LimiteRespostaMB\" (0 tira o limite); senão, avise o responsável pelo "
               "serviço.";
    // Other, and any reason not listed above, ends in the generic text below.
    case Reason::Other:
        break;
    }
    return std::string("A comunicação com o serviço falhou") + afterAttempts(attempts) +
           ". Tente de novo; se continuar, confira " + kBaseUrlHint +
           " e avise o responsável pelo serviço.";
}

// Any other verification result, including success, returns false, and the exchange then reports
// the generic Insecure text instead of unknownIssuerMessage.
bool unknownIssuer(long verifyResult) {
    switch (verifyResult) {
    case 2:  // unable to get issuer certificate
    case 18: // self-signed certificate
    case 19: // self-signed certificate in the chain
    case 20: // unable to get local issuer certificate
    case 21: // unable to verify the first certificate
        return true;
    default:
        return false;
    }
}

std::string unknownIssuerMessage() {
    return "O certificado do serviço foi emitido por uma autoridade certificadora que este "
           "computador não conhece, e a conexão foi recusada antes de enviar qualquer dado. Se "
           "for a autoridade da própria empresa, confie nela de um destes modos: indique o "
           "arquivo PEM dela em \"CertificadoCA\" no arquivo de configuração (também em "
           "/etc/ctavrin/CTavrin.Ini, para todos os usuários), ou instale-a no computador "
           "(copie-a com a extensão .crt para /usr/local/share/ca-certificates/ e rode "
           "update-ca-certificates como administrador). Se não souber de onde vem o "
           "certificado, avise o responsável pelo serviço.";
}

std::string statusAndMessage(const TRESTResponse& answer) {
    // The status line is trimmed and made printable before it is embedded in quotes-free prose.
    std::string text = printable(trimmed(answer.StatusLine()));
    const std::string message = serviceMessage(answer.Content);
    // The service's own message wins. The server page is read only for 502 to 504; for any other
    // status the init-statement yields an empty string and nothing is appended. For example, a 503
    // with an HTML maintenance page and no JSON message gives "HTTP/1.1 503 ...; página do
    // servidor: "...".".
    if (!message.empty())
        text += "; mensagem do serviço: \"" + message + "\"";
    else if (const std::string page = answer.StatusCode >= 502 && answer.StatusCode <= 504
                                          ? pageLine(answer.ContentType, answer.Content)
                                          : std::string();
             !page.empty())
        text += "; página do servidor: \"" + page + "\"";
    return text;
}

// These statuses name a problem with the request itself. 401, 403, 429 and 500 return empty here
// and fall to raiseStatus's other branches.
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

// The order of the checks decides the text. First comes a specific meaning, then 429, then the
// retried gateway statuses, then any other 5xx, and last any other status, taken as a refusal of
// the cedente or user.
[[noreturn]] void raiseStatus(const TRESTResponse& answer, bool login, int attempts) {
    const int status = answer.StatusCode;
    const std::string what = exchangeName(login);
    const std::string detail = " (" + statusAndMessage(answer) + ").";
    std::string message;
    // Example: 503 has no meaning here, is not 429 and is retried, so it reads "indisponível" with
    // the attempt count. 500 reaches the 5xx branch without a count. 401 reaches the last branch.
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
    // The error keeps the numeric status and the trimmed status line alongside the text, so
    // callers can tell statuses apart without parsing the message.
    throw HttpStatusError(status, std::string(trimmed(answer.StatusLine())), message);
}

std::string longWaitMessage(const TRESTResponse& answer, bool login,
                            std::chrono::milliseconds asked) {
    // The retry loop uses this instead of raiseStatus when Retry-After asks for more than
    // maxRetryWait. durationText shows the asked wait, so 5400000 ms reads "esperar 1 h 30 min".
    return "O serviço não atendeu " + std::string(exchangeName(login)) + " (" +
           statusAndMessage(answer) + ") e pediu para esperar " + durationText(asked) +
           " antes de uma nova tentativa. Tente de novo depois disso.";
}

} // namespace detail

} // namespace ctavrin::service
