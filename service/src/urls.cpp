#include "urls.h"

#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <new>

namespace ctavrin::service::detail {

namespace {

std::string lowerText(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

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

} // namespace

Url::Url() : m_handle(curl_url()) {
    if (m_handle == nullptr)
        throw std::bad_alloc();
}

Url::~Url() {
    curl_url_cleanup(m_handle);
}

bool Url::set(const std::string& text) {
    return curl_url_set(m_handle, CURLUPART_URL, text.c_str(),
                        CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) ==
           CURLUE_OK;
}

void Url::clear(CURLUPart which) {
    curl_url_set(m_handle, which, nullptr, 0);
}

std::string Url::part(CURLUPart which, unsigned int flags) const {
    char* text = nullptr;
    if (curl_url_get(m_handle, which, &text, flags) != CURLUE_OK || text == nullptr)
        return {};
    std::string out(text);
    curl_free(text);
    return out;
}

bool isFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string redirectTarget(const std::string& current, const std::string& location) {
    if (location.empty())
        return {};
    Url url;
    if (!url.set(current) || !url.set(location))
        return {};
    const std::string scheme = lowerText(url.part(CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https")
        return {};
    return url.part(CURLUPART_URL);
}

Origin originOf(const std::string& text) {
    Url url;
    if (!url.set(text))
        return {};
    return {lowerText(url.part(CURLUPART_SCHEME)), lowerText(url.part(CURLUPART_HOST)),
            url.part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

std::string withoutUserInfo(const std::string& text) {
    Url url;
    if (!url.set(text)) {
        // The host part: after "//" (or from the start), up to the path, query or fragment.
        const auto slashes = text.find("//");
        const std::size_t start = slashes == std::string::npos ? 0 : slashes + 2;
        const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
        const auto at = text.rfind('@', end == 0 ? 0 : end - 1);
        if (at == std::string::npos || at < start || at >= end)
            return printable(text);
        return printable(text.substr(0, start) + text.substr(at + 1));
    }
    url.clear(CURLUPART_USER);
    url.clear(CURLUPART_PASSWORD);
    return printable(url.part(CURLUPART_URL));
}

bool hasPassword(const std::string& text) {
    Url url;
    if (!url.set(text) && !url.set("https://" + text))
        return text.find('@') != std::string::npos; // unreadable: take no chance
    return !url.part(CURLUPART_PASSWORD).empty();
}

std::optional<std::pair<std::string, std::string>> schemeAndHost(const std::string& url) {
    Url parsed;
    if (!parsed.set(url))
        return std::nullopt;
    return std::make_pair(lowerText(parsed.part(CURLUPART_SCHEME)),
                          lowerText(parsed.part(CURLUPART_HOST)));
}
std::string unsafeBaseUrl(const std::string& baseUrl, bool allowHttp) {
    const std::string written(trimmed(baseUrl));
    std::string lower = written;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Shown without any user name or password it carries.
    const std::string shown = withoutUserInfo(written);
    if (hasPassword(written))
        return "O endereço em \"Base URL\" na aba \"Configuração\" (\"" + shown +
               "\") traz uma senha. Tire o usuário e a senha do endereço: a senha do serviço vai "
               "em \"Senha de autenticação\", na mesma aba, e nunca é mostrada nem gravada no "
               "histórico.";
    const bool http = lower.starts_with("http://");
    if (!http && !lower.starts_with("https://"))
        return "O endereço em \"Base URL\" na aba \"Configuração\" (\"" + shown +
               "\") não começa por https://. Escreva-o na forma https://servidor/api/v1/ e "
               "tente de novo.";
    if (!http || allowHttp)
        return {};
    const auto parts = schemeAndHost(written);
    if (parts && loopbackHost(parts->second))
        return {};
    return "O endereço em \"Base URL\" na aba \"Configuração\" (\"" + shown +
           "\") usa http://, e o e-mail e a senha iriam sem criptografia pela rede até " +
           (parts ? printable(parts->second) : shown) +
           ". Use https://servidor/api/v1/. Só este computador (localhost, 127.0.0.1) é "
           "alcançado por http, a menos que o administrador o permita no arquivo de "
           "configurações.";
}

} // namespace ctavrin::service::detail
