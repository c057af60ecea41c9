#pragma once

#include <stdexcept>
#include <string>

namespace ctavrin::service {

// Every error the service client raises. what() is the message text as the user sees
// it, in UTF-8.
class ServiceError : public std::runtime_error {
public:
    explicit ServiceError(const std::string& message) : std::runtime_error(message) {}
};

// No response arrived: name not resolved, connection refused or dropped, TLS failure,
// time-out, a URL that cannot be formed. The text is "REST request failed: " and the
// cause.
class RequestFailed : public ServiceError {
public:
    explicit RequestFailed(const std::string& cause);
};

// The service answered with a status of 500 or above. The text is the status line,
// for example "HTTP/1.1 500 Internal Server Error".
class HttpStatusError : public ServiceError {
public:
    HttpStatusError(int statusCode, const std::string& statusLine)
        : ServiceError(statusLine), statusCode_(statusCode) {}
    int statusCode() const noexcept { return statusCode_; }

private:
    int statusCode_;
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
