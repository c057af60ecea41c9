/*
 * Turns request parts into URL and form text, and response bodies into UTF-8. Form fields, path
 * text and single path segments share one percent-escaper that keeps only ASCII letters, digits,
 * "-", "." and "_"; encodedResource splices segment-encoded URL-segment parameters into the
 * path-encoded resource. For answers, charsetOf picks the charset out of a Content-Type value, and
 * decodeToUtf8 converts through iconv or checks the octets as UTF-8, puts the caller's replacement
 * in for each bad octet, and drops a leading byte-order mark.
 */
#include "encoding.h"

#include "common/text.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iconv.h>

namespace ctavrin::service::detail {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// High nibble first, upper-case: 0x20 gives "%20", 0xC3 gives "%C3".
void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0x0F];
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

std::string formEncode(std::string_view text) {
    std::string out;
    // Worst case: every octet is escaped into three characters.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c))
            out += ch;
        else
            appendEscaped(out, c);
    }
    return out;
}

std::string formBody(const std::vector<TRESTRequestParameter>& params) {
    std::string body;
    bool first = true;
    for (const auto& p : params) {
        if (p.Kind != TRESTParameterKind::pkFORM)
            continue;
        // The flag puts "&" only between pairs actually written, so skipped URL-segment parameters
        // leave no stray separator.
        if (!first)
            body += '&';
        first = false;
        body += formEncode(p.Name);
        body += '=';
        body += formEncode(p.Value);
    }
    return body;
}

std::string pathEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || c == '/')
            out += ch;
        else
            appendEscaped(out, c);
    }
    return out;
}

// Only a whole segment of "." or ".." is rewritten; any other text goes through formEncode, so "/"
// inside it becomes "%2F".
std::string segmentEncode(std::string_view text) {
    if (text == ".")
        return "%2E";
    if (text == "..")
        return "%2E%2E";
    return formEncode(text);
}

std::string normalizeBaseUrl(std::string_view baseUrl) {
    std::string url(trimmed(baseUrl));
    if (url.find("://") == std::string::npos)
        url.insert(0, "http://");
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

std::string encodedResource(std::string_view resource,
                            const std::vector<TRESTRequestParameter>& params) {
    // Leading slashes are dropped, so the result never starts with "/".
    while (!resource.empty() && resource.front() == '/')
        resource.remove_prefix(1);
    std::string out;
    while (!resource.empty()) {
        const auto open = resource.find('{');
        const auto close =
            open == std::string_view::npos ? std::string_view::npos : resource.find('}', open);
        // An opening brace with no closing one after it: the rest is path-encoded as it stands,
        // "{" becoming "%7B".
        if (close == std::string_view::npos) {
            out += pathEncode(resource);
            break;
        }
        out += pathEncode(resource.substr(0, open));
        const auto name = resource.substr(open + 1, close - open - 1);
        // The first URL-segment parameter with that exact name wins.
        const auto param = std::find_if(params.begin(), params.end(), [&](const auto& p) {
            return p.Kind == TRESTParameterKind::pkURLSEGMENT && p.Name == name;
        });
        if (param != params.end())
            out += segmentEncode(param->Value);
        else
            out += pathEncode(resource.substr(open, close - open + 1));
        resource.remove_prefix(close + 1);
    }
    return out;
}

std::string charsetOf(std::string_view contentType) {
    // Parameters are read only after the first ";"; the first one named charset (any case) wins,
    // and quotes go only when at both ends: "text/html; Charset=\"ISO-8859-1\"" gives ISO-8859-1.
    std::size_t pos = contentType.find(';');
    while (pos != std::string_view::npos) {
        const std::string_view rest = contentType.substr(pos + 1);
        const auto next = rest.find(';');
        const std::string_view param = trimmed(rest.substr(0, next));
        const auto eq = param.find('=');
        if (eq != std::string_view::npos && lower(trimmed(param.substr(0, eq))) == "charset") {
            std::string_view value = trimmed(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        // next is relative to rest, so pos + 1 + next is the following ";" in the whole value.
        pos = next == std::string_view::npos ? next : pos + 1 + next;
    }
    return {};
}

std::string wellFormedUtf8(std::string_view body, std::string_view replacement) {
    std::string out;
    out.reserve(body.size() + 16);
    for (std::size_t i = 0; i < body.size();) {
        // A length of 0 marks an octet that begins no well-formed sequence; only that octet is
        // replaced and reading goes on at the next.
        if (const std::size_t length = utf8SequenceLength(body, i); length != 0) {
            out.append(body.substr(i, length));
            i += length;
        } else {
            out.append(replacement);
            ++i;
        }
    }
    return out;
}

namespace {

// UTF-8 text as it is when it is well-formed (handed back, not copied), else with every
// ill-formed sequence replaced.
std::string asUtf8(std::string body, std::string_view replacement) {
    if (QByteArrayView(body.data(), static_cast<qsizetype>(body.size())).isValidUtf8())
        return body;
    return wellFormedUtf8(body, replacement);
}

std::string convert(std::string body, const std::string& charset, std::string_view replacement) {
    const std::string name = lower(charset);
    if (name.empty() || name == "utf-8" || name == "utf8")
        return asUtf8(std::move(body), replacement);
    // The charset goes to iconv as written; one iconv does not know is read as UTF-8 instead.
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return asUtf8(std::move(body), replacement);

    std::string out;
    out.reserve(body.size() * 2);
    char buffer[4096];
    // iconv takes a non-const input pointer; the octets belong to this call's own copy of the
    // body.
    char* in = const_cast<char*>(body.data());
    std::size_t inLeft = body.size();
    bool flushed = false;
    while (!flushed) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t rc;
        // With all input consumed, a call with null input writes any pending shift sequence; the
        // loop ends only once that call succeeds.
        if (inLeft == 0) {
            rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
            flushed = rc != static_cast<std::size_t>(-1);
        } else {
            rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        }
        // errno is saved before the append, which could change it.
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // E2BIG only means the buffer filled: what it holds is kept and the loop goes on with the
        // input left.
        if (rc != static_cast<std::size_t>(-1) || error == E2BIG)
            continue;
        // A failure with no input left ends the loop without a replacement.
        if (inLeft == 0)
            break;
        // EILSEQ, or EINVAL for an incomplete sequence at the end: skip one octet.
        out.append(replacement);
        ++in;
        --inLeft;
    }
    // Reached on every path after a successful iconv_open.
    iconv_close(cd);
    return out;
}

} // namespace

std::string decodeToUtf8(std::string body, const std::string& charset,
                         std::string_view replacement) {
    std::string text = convert(std::move(body), charset, replacement);
    // A byte-order mark is no part of the content, and a JSON reader takes it for a stray
    // character.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    return text;
}

} // namespace ctavrin::service::detail
