#include "messages.h"

namespace ctavrin::service {

namespace {

const char kNotJson[] = "A resposta do serviço não está no formato JSON esperado. Tente de novo "
                        "mais tarde; se continuar, avise o responsável pelo serviço.";

} // namespace

NotJson::NotJson(const std::string& detail) : ServiceError(kNotJson, detail) {}

namespace detail {

namespace {

const char kBaseUrlHint[] = "\"Base URL\" na aba \"Configuração\"";

// "1024 MB", "0,5 MB": octets in megabytes of 2^20, as the setting counts them.
std::string megabytes(std::uint64_t octets) {
    const std::uint64_t whole = octets >> 20;
    const std::uint64_t tenths = ((octets & ((1u << 20) - 1)) * 10) >> 20;
    // Appended piece by piece: GCC 12's restrict check mistakes "," + std::to_string(…) in an
    // optimized build.
    std::string text = std::to_string(whole);
    if (tenths != 0) {
        text += ',';
        text += std::to_string(tenths);
    }
    text += " MB";
    return text;
}

std::string afterAttempts(int attempts) {
    return attempts > 1 ? " depois de " + std::to_string(attempts) + " tentativas" : "";
}

} // namespace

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
    case Reason::Other:
        break;
    }
    return std::string("A comunicação com o serviço falhou") + afterAttempts(attempts) +
           ". Tente de novo; se continuar, confira " + kBaseUrlHint +
           " e avise o responsável pelo serviço.";
}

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

} // namespace detail

} // namespace ctavrin::service
