// The system's HTTP client: one plain-HTTP request through the desktop's
// proxy settings, handing back the response's header block as it came:
// status line and header lines, each ended by CRLF. The body is never
// read. Used by the installed-service probe and the web-order report.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/deadline.h"
#include "platform/failure.h"

// The steps of a request in the order they are taken: a failed request's
// Failure::operation is the step that failed, so that callers can name it
// in their texts.
constexpr char kHttpStartClient[] = "start client";  // the libraries could not be loaded or set up
constexpr char kHttpParseAddress[] = "parse address";  // not a usable http:// URL
constexpr char kHttpBuildRequest[] = "build request";  // the request could not be set up
// Connect, send or receive failed; time-outs too.
constexpr char kHttpSendRequest[] = "send request";
// The response's header block is over the size we keep.
constexpr char kHttpReadHeaders[] = "read headers";

// The proxy a request to one address goes through, and where that came
// from; with the outcome once the request has been made.
struct HttpProxyUse {
    std::string source = "none";  // who holds the setting (ProxySettings::source)
    std::string mode = "none";    // what it says (ProxySettings::mode)
    std::string proxy;            // the proxy, without credentials; empty: direct
    // An answer of the settings that could not be used (a PAC script or
    // WPAD that libproxy could not evaluate, a scheme curl does not speak),
    // in words; the request then went direct (or by the variables).
    std::string warning;
    // After the request: the status of the final response through the
    // proxy (0 when none arrived), and for a 407 the schemes the proxy
    // asked for ("Negotiate, Basic"), never a credential.
    int status = 0;
    std::string challenge;
};

struct HttpResponse {
    // Why no response is in hand; none when its headers are. The operation
    // is the step that failed (kHttpStartClient ...), the message the
    // client library's description, the system error the errno behind it
    // (ETIMEDOUT for a time-out; 0 when none) with its socket error number.
    Status failure;
    // The final response's header block: its status line first, every
    // header line after it, each ended by CR LF, then the empty line (CR LF)
    // that closes the block. Interim responses (1xx) are not included.
    // Empty on failure.
    std::string rawHeaders;
    // The proxy the request took (or none), and what it answered.
    HttpProxyUse proxy;

    bool ok() const { return !failure; }
};

// Header bytes kept for one response; a longer block fails at kHttpReadHeaders.
constexpr size_t kHttpMaxHeaderBytes = 64 * 1024;

// The client's libraries by SONAME: Debian's libcurl4 (the OpenSSL flavour
// that the headers of libcurl4-openssl-dev describe) and libproxy1v5.
struct HttpLibraryNames {
    const char* curl = "libcurl.so.4";
    const char* proxy = "libproxy.so.1";
};

// The client's libraries, loaded at run time: libcurl brings some twenty
// libraries of its own, and most starts never make a request. A libcurl
// that could not be loaded fails every request at kHttpStartClient, its
// message naming the library and the dynamic loader's reason. Without
// libproxy the requests go on with the proxy variables (curl reads them),
// each with a warning that names the library and the reason.
class HttpLibraries;

// The process's set: loaded by the first request (once, whichever thread
// asks first) and never unloaded, as a worker may still be in a request
// while the process ends.
HttpLibraries& HttpSystemLibraries();

// A set of the caller's own from other names, unloaded with it.
struct HttpLibrariesDeleter {
    void operator()(HttpLibraries* libraries) const;
};
std::unique_ptr<HttpLibraries, HttpLibrariesDeleter> HttpLoadLibraries(
    const HttpLibraryNames& names);

// What the desktop's proxy settings (libproxy) answer for `url`, as the
// library gives them: one line per answer ("direct://" for none), or why
// there is no answer. For support staff: a request uses the first answer.
std::string HttpProxyAnswers(const std::string& url,
                             HttpLibraries& libraries = HttpSystemLibraries());

// The proxy a request to `url` would take now, and from which setting:
// what --targets and the support bundle show. Makes no request.
HttpProxyUse HttpProxyPlan(const std::string& url,
                           HttpLibraries& libraries = HttpSystemLibraries());

// GET `url` (http:// only) with the given agent, always from the server:
// "Cache-Control: no-cache" and "Pragma: no-cache" are sent so that no cache
// on the way may answer. No other header than Host and User-Agent is added,
// apart from what a proxy's sign-in needs: libcurl picks the best scheme the
// proxy offers (Negotiate with the user's Kerberos ticket; with credentials
// in the proxy's address also Digest, NTLM and, only when nothing better is
// offered, Basic).
// A request that is not answered within the time-outs fails at
// kHttpSendRequest, a kTimeout with ETIMEDOUT.
HttpResponse HttpClientGet(const std::string& url, const std::string& userAgent,
                           const HttpTimeouts& timeouts,
                           HttpLibraries& libraries = HttpSystemLibraries());

// POST `body` to `url` (http:// only) over HTTP/1.1 with the given agent and
// one extra header line (no CR LF in it, none at its end). The request
// carries Host, User-Agent, the extra header and Content-Length, nothing
// else (no Accept, no Expect, no Content-Type of the client's own), bounded
// by `timeouts` as HttpClientGet is.
HttpResponse HttpClientPost(const std::string& url, const std::string& userAgent,
                            const std::string& extraHeader, const std::string& body,
                            const HttpTimeouts& timeouts,
                            HttpLibraries& libraries = HttpSystemLibraries());
