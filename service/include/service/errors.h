#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace ctavrin::service {

// What stands between a message and the lower layer's own text.
inline constexpr const char* kTechnicalDetail = "\r\nDetalhe técnico: ";

// Every error the service client raises. what() is the message text as the user sees
// it, in UTF-8: what happened and what the person can do, then, on a line of its own that
// begins "Detalhe técnico: ", the lower layer's own text (libcurl's) when there is one: what
// an administrator searches for.
class ServiceError : public std::runtime_error {
public:
    explicit ServiceError(const std::string& message, const std::string& cause = {})
        : std::runtime_error(cause.empty() ? message : message + kTechnicalDetail + cause),
          m_cause(cause) {}
    // libcurl's own text, or empty.
    const std::string& cause() const noexcept { return m_cause; }

private:
    std::string m_cause;
};

// No answer arrived, or none that can be read. reason() tells what happened; cause() is
// libcurl's own text.
class RequestFailed : public ServiceError {
public:
    enum class Reason {
        // Name not resolved, connection refused or reset, connect time-out, an empty reply.
        Unreachable,
        // The exchange began, then no byte came for the stall limit.
        Stalled,
        // The base URL does not form an http or https URL.
        InvalidUrl,
        // The TLS handshake failed or the server's certificate was not accepted.
        Insecure,
        // The answer began, then the connection ended before its body was whole.
        CutShort,
        // The answer came compressed, and its body does not decode (corrupt data, or a
        // coding other than the one it names).
        Undecodable,
        // Bytes kept coming, but too few to be of use (TransportOptions::minRate).
        TooSlow,
        // The body grew past TransportOptions::maxBodyBytes; bodyBytes() is where it stopped.
        TooLarge,
        Other,
    };
    RequestFailed(Reason reason, const std::string& message, const std::string& cause,
                  std::uint64_t bodyBytes = 0)
        : ServiceError(message, cause), m_reason(reason), m_bodyBytes(bodyBytes) {}
    Reason reason() const noexcept { return m_reason; }
    // Worth another try: the service may answer a moment later.
    bool transient() const noexcept {
        return m_reason == Reason::Unreachable || m_reason == Reason::Stalled ||
               m_reason == Reason::TooSlow || m_reason == Reason::CutShort;
    }
    // CutShort: the body's octets that arrived before the end, as sent (compressed or not).
    // TooLarge: the octets the body had decoded to when it was stopped.
    std::uint64_t bodyBytes() const noexcept { return m_bodyBytes; }

private:
    Reason m_reason;
    std::uint64_t m_bodyBytes;
};

// The service answered with a status that ends the exchange (500 or above, or a 4xx
// of the operations query). The text names the status line and the service's own
// "message" when its body has one.
class HttpStatusError : public ServiceError {
public:
    HttpStatusError(int statusCode, const std::string& statusLine, const std::string& message)
        : ServiceError(message), m_statusCode(statusCode), m_statusLine(statusLine) {}
    int statusCode() const noexcept { return m_statusCode; }
    // "HTTP/1.1 503 Service Unavailable"
    const std::string& statusLine() const noexcept { return m_statusLine; }

private:
    int m_statusCode;
    std::string m_statusLine;
};

// The service refused the login, or its answer carries no token that can be used
// (no "access_token", not a non-empty string, characters outside the bearer token
// set, an answer that is not JSON), or it refused the token it had just given. The
// person should check "Email de Autenticação" and "Senha de autenticação" on "Configuração".
// statusCode() is the HTTP status of the answer concerned.
class LoginRefused : public ServiceError {
public:
    LoginRefused(int statusCode, const std::string& message)
        : ServiceError(message), m_statusCode(statusCode) {}
    int statusCode() const noexcept { return m_statusCode; }

private:
    int m_statusCode;
};

// A request was redirected to another scheme, host or port. The redirect was not followed:
// nothing went there, and nothing from there was taken.
class RedirectRefused : public ServiceError {
public:
    RedirectRefused(int statusCode, std::string from, std::string to)
        : ServiceError("O serviço redirecionou o pedido de " + from + " para " + to +
                       ", outro servidor; o pedido não foi enviado para lá."),
          m_statusCode(statusCode), m_from(std::move(from)), m_to(std::move(to)) {}
    int statusCode() const noexcept { return m_statusCode; }
    // The URL asked and the one the redirect led to, fit to be shown.
    const std::string& from() const noexcept { return m_from; }
    const std::string& to() const noexcept { return m_to; }

private:
    int m_statusCode;
    std::string m_from;
    std::string m_to;
};

// getCamposJsonString on a JSON value that is not an object.
class InvalidTypecast : public ServiceError {
public:
    InvalidTypecast() : ServiceError("Invalid class typecast") {}
};

// getCamposJsonString on a text that is not one JSON value (an HTML error page, an
// empty body).
class NotJson : public ServiceError {
public:
    explicit NotJson(const std::string& detail);
};

} // namespace ctavrin::service
