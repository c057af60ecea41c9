#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <utility>

// URLs as the HTTP layer follows them: where a redirect leads, and whether it leaves the
// origin (scheme, host and port) that the request was made for.
namespace ctavrin::service::detail {

// A parsed URL (libcurl's URL API).
class Url {
public:
    Url();
    ~Url();
    Url(const Url&) = delete;
    Url& operator=(const Url&) = delete;

    // Sets the URL, or resolves a relative reference against the one already set.
    // Any scheme is accepted here; the caller decides which it follows.
    bool set(const std::string& text);
    void clear(CURLUPart which);
    // The part, or empty text when the URL has none.
    std::string part(CURLUPart which, unsigned int flags = 0) const;

private:
    CURLU* m_handle;
};

// The statuses whose Location is followed.
bool isFollowedRedirect(int status);

// The URL a redirect leads to: `location` resolved against `current`. Empty text when
// it cannot be followed: no Location, one that does not parse, or a scheme other than
// http and https.
std::string redirectTarget(const std::string& current, const std::string& location);

// Scheme, host and port of a URL, for telling whether a redirect leaves the server
// the request was made for.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};
Origin originOf(const std::string& text);

// A URL fit to be shown: without a user name or password in it, with its controls as
// escapes. A text that does not parse as a URL loses whatever stands before an "@" in the
// part where a host would be.
std::string withoutUserInfo(const std::string& text);

// Whether a URL, as written (with or without its scheme), carries a password
// ("https://user:password@host/").
bool hasPassword(const std::string& text);

// The scheme and host of a URL as written, both in lower case, or nothing when it does not
// parse.
std::optional<std::pair<std::string, std::string>> schemeAndHost(const std::string& url);

// Why the e-mail and password may not go to this base URL, as the text for the user; empty
// when they may. They go over https, or over http only to this machine itself (localhost,
// 127.0.0.0/8, [::1], as written) or where the administrator allowed it (`allowHttp`); a
// base URL without a scheme is not taken for http, and one that carries a password is refused.
std::string unsafeBaseUrl(const std::string& baseUrl, bool allowHttp);

} // namespace ctavrin::service::detail
