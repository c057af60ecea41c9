#pragma once

#include <string>

// The service client's readings of an answer's body (answers.cpp), apart from the exchange
// that brought it (service_client.cpp, retries.cpp). Each takes any bytes, and none raises: a
// body that is not JSON, or nests deeper than kMaxJsonDepth, reads as one that carries nothing.
namespace ctavrin::service::detail {

// A login answer's body, read for its top-level "access_token".
struct LoginAnswer {
    std::string token;   // the token's text; may be sent only when problem is empty
    std::string problem; // why the body gives no token that may be sent, or empty
};
LoginAnswer readLoginAnswer(const std::string& content);

// The service's own top-level "message" of an answer, fit to be shown: controls written as
// escapes, a long one cut at a character boundary. Empty when there is none.
std::string serviceMessage(const std::string& content);

// The title of an HTML page, or the first line of its text (or of a plain text), on one line
// of at most 120 characters, fit to be shown; empty for any other body, or an empty one. A
// proxy's or a server's page for a service that is down often says when it is back.
std::string pageLine(const std::string& contentType, const std::string& content);

// Whether a body that ended with its connection (no length, no chunks) stops inside a JSON
// text that it began: cut short, not an answer that is no JSON.
bool endsInsideJson(const std::string& content);

// The top-level "status" of a query answer is "404": the service does not know the assignor.
bool unknownAssignor(const std::string& content);

} // namespace ctavrin::service::detail
