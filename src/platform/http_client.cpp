#include "platform/http_client.h"

#include <curl/curl.h>
#include <proxy.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/error.h"
#include "platform/proxy_settings.h"
#include "platform/shared_library.h"
#include "platform/socket_error.h"

// The functions of both libraries that the client calls, typed by their
// headers, with the state that belongs to one loaded copy of them.
class HttpLibraries {
public:
    explicit HttpLibraries(const HttpLibraryNames& names);
    ~HttpLibraries();
    HttpLibraries(const HttpLibraries&) = delete;
    HttpLibraries& operator=(const HttpLibraries&) = delete;

    // Empty when libcurl and all its functions are in hand.
    const std::string& loadError() const { return loadError_; }
    // Empty when libproxy and its functions are in hand. Without them the
    // requests go on, the proxy variables deciding (a desktop that never
    // installed libproxy, running the portable program).
    const std::string& proxyError() const { return proxyError_; }
    bool GlobalInit();
    // The one factory of this copy of libproxy: creating one loads its
    // modules, so it is made once, by the first request that asks. None
    // without libproxy.
    pxProxyFactory* ProxyFactory();

    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_free) free_string = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&px_proxy_factory_new) px_factory_new = nullptr;
    decltype(&px_proxy_factory_get_proxies) px_get_proxies = nullptr;
    decltype(&px_proxy_factory_free_proxies) px_free_proxies = nullptr;
    decltype(&px_proxy_factory_free) px_factory_free = nullptr;

    std::mutex proxyMutex;  // one lookup at a time through the factory

private:
    // Closed last, after the factory that lives in libproxy.
    SharedLibrary curl_;
    SharedLibrary proxy_;
    std::string loadError_;
    std::string proxyError_;
    std::once_flag initOnce_;
    CURLcode initResult_ = CURLE_FAILED_INIT;
    std::once_flag factoryOnce_;
    pxProxyFactory* factory_ = nullptr;
};

HttpLibraries::HttpLibraries(const HttpLibraryNames& names)
    : curl_(names.curl), proxy_(names.proxy) {
    const bool curlOk = curl_.Resolve({
        {"curl_global_init", global_init},
        {"curl_easy_init", easy_init},
        {"curl_easy_cleanup", easy_cleanup},
        {"curl_easy_setopt", easy_setopt},
        {"curl_easy_perform", easy_perform},
        {"curl_easy_getinfo", easy_getinfo},
        {"curl_easy_strerror", easy_strerror},
        {"curl_url", url},
        {"curl_url_cleanup", url_cleanup},
        {"curl_url_set", url_set},
        {"curl_url_get", url_get},
        {"curl_free", free_string},
        {"curl_slist_append", slist_append},
        {"curl_slist_free_all", slist_free_all},
    });
    const bool proxyOk = proxy_.Resolve({
        {"px_proxy_factory_new", px_factory_new},
        {"px_proxy_factory_get_proxies", px_get_proxies},
        {"px_proxy_factory_free_proxies", px_free_proxies},
        {"px_proxy_factory_free", px_factory_free},
    });
    if (!curlOk) {
        loadError_ = curl_.error();
    }
    if (!proxyOk) {
        proxyError_ = proxy_.error();
    }
}

HttpLibraries::~HttpLibraries() {
    if (factory_ != nullptr) {
        px_factory_free(factory_);
    }
}

bool HttpLibraries::GlobalInit() {
    std::call_once(initOnce_, [this] { initResult_ = global_init(CURL_GLOBAL_DEFAULT); });
    return initResult_ == CURLE_OK;
}

pxProxyFactory* HttpLibraries::ProxyFactory() {
    std::call_once(factoryOnce_, [this] {
        if (proxyError_.empty()) {
            factory_ = px_factory_new();
        }
    });
    return factory_;
}

HttpLibraries& HttpSystemLibraries() {
    // Never deleted: see the header.
    static HttpLibraries* const libraries = new HttpLibraries(HttpLibraryNames{});
    return *libraries;
}

void HttpLibrariesDeleter::operator()(HttpLibraries* libraries) const {
    delete libraries;
}

std::unique_ptr<HttpLibraries, HttpLibrariesDeleter> HttpLoadLibraries(
    const HttpLibraryNames& names) {
    return std::unique_ptr<HttpLibraries, HttpLibrariesDeleter>(new HttpLibraries(names));
}

namespace {

// What to tell curl about a proxy.
struct HttpProxy {
    enum Kind {
        kDirect,        // no proxy, whatever the variables say
        kUse,           // this proxy, and no bypass list of curl's own
        kCurlVariables  // libproxy had no usable answer: curl reads the variables
    } kind = kCurlVariables;
    std::string url;
    HttpProxyUse use;  // what the run reports about it
};

// The desktop's proxy for `url`. libproxy reads the desktop settings and
// the usual variables; its first answer counts.
HttpProxy HttpProxyFor(HttpLibraries& lib, const std::string& url) {
    HttpProxy proxy;
    // The HTTP client has loaded libproxy already: finding its generation
    // costs nothing more here.
    const ProxyLibrary library = ProxyLibraryInstalled();
    const ProxySettings settings = ReadProxySettings(library);
    proxy.use.source = settings.source;
    proxy.use.mode = settings.mode;
    // A desktop proxy nobody can read is said, whatever the variables make
    // of the request: the verdict may rest on a proxy the run never saw.
    if (const std::string unread = UnreadDesktopProxySettings(library); !unread.empty()) {
        proxy.use.warning = unread + "; the proxy variables decide";
    }
    // Without libproxy nothing reads the desktop's settings: said on every
    // request, as the verdict may rest on a proxy the run never saw (a
    // desktop's setting is unseen then, whatever the session). curl reads
    // the variables.
    if (!lib.proxyError().empty()) {
        proxy.use.warning = "the desktop's proxy settings cannot be read (" + lib.proxyError() +
                            "); the proxy variables decide";
        if (settings.mode == "variables") {
            proxy.use.proxy = settings.proxy;
        }
        return proxy;
    }
    // Nothing for libproxy to look up: no setting, or a desktop set to no
    // proxy. Its factory (modules, a PAC evaluator, a settings reader) is
    // then never made, and a run costs what it cost without libproxy.
    if (!settings.NamesAProxy()) {
        proxy.kind = HttpProxy::kDirect;
        return proxy;
    }
    // Until libproxy answers: what curl takes from the variables itself.
    if (settings.mode == "variables") {
        proxy.use.proxy = settings.proxy;
    }
    pxProxyFactory* factory = lib.ProxyFactory();
    if (factory == nullptr) {
        return proxy;
    }

    std::string first;
    {
        std::lock_guard lock(lib.proxyMutex);
        char** answers = lib.px_get_proxies(factory, url.c_str());
        if (answers == nullptr) {
            return proxy;
        }
        if (answers[0] != nullptr) {
            first = answers[0];
        }
        lib.px_free_proxies(answers);
    }
    const bool automatic = settings.mode == "pac" || settings.mode == "wpad";
    if (first == "direct://") {
        proxy.kind = HttpProxy::kDirect;
        proxy.use.proxy.clear();
        // libproxy answers "direct://" for a script it has nothing to run
        // with: a direct request then would hide the company's proxy.
        if (automatic && !library.pacRunner) {
            proxy.use.warning = "the " + settings.source + " setting names " +
                                (settings.mode == "pac" ? "the script " + settings.pacUrl
                                                        : std::string("automatic detection")) +
                                ", which the proxy library cannot evaluate (no PAC runner "
                                "installed); going direct";
        }
        return proxy;
    }
    // Only schemes curl speaks; anything else (PAC, WPAD, a bare "socks://")
    // is as good as no answer.
    for (std::string_view scheme :
         {"http://", "https://", "socks4://", "socks4a://", "socks5://", "socks5h://"}) {
        if (first.starts_with(scheme)) {
            proxy.kind = HttpProxy::kUse;
            proxy.url = first;
            proxy.use.proxy = ProxyWithoutCredentials(first);
            return proxy;
        }
    }
    if (!first.empty()) {
        proxy.use.warning = "the proxy library answered " + ProxyWithoutCredentials(first) +
                            ", which cannot be used; the proxy variables decide";
    }
    return proxy;
}

// Whether a proxy address carries a user name (and so credentials curl may
// offer to a proxy that asks).
bool HttpHasCredentials(const std::string& proxyUrl) {
    return ProxyWithoutCredentials(proxyUrl) != proxyUrl;
}

}  // namespace

HttpProxyUse HttpProxyPlan(const std::string& url, HttpLibraries& lib) {
    if (!lib.loadError().empty()) {
        HttpProxyUse use;
        use.warning = lib.loadError();
        return use;
    }
    return HttpProxyFor(lib, url).use;
}

std::string HttpProxyAnswers(const std::string& url, HttpLibraries& lib) {
    if (!lib.loadError().empty()) {
        return "(" + lib.loadError() + ")\n";
    }
    if (!lib.proxyError().empty()) {
        return "(" + lib.proxyError() + ")\n";
    }
    pxProxyFactory* factory = lib.ProxyFactory();
    if (factory == nullptr) {
        return "(no proxy factory)\n";
    }
    std::lock_guard lock(lib.proxyMutex);
    char** answers = lib.px_get_proxies(factory, url.c_str());
    if (answers == nullptr) {
        return "(no answer)\n";
    }
    std::string text;
    for (char** answer = answers; *answer != nullptr; ++answer) {
        text += std::string(*answer) + "\n";
    }
    lib.px_free_proxies(answers);
    return text.empty() ? "(no answer)\n" : text;
}

namespace {

// Collects the header block of the final response while curl reads, and
// stops the transfer at its end: the body is never read. A proxy's 407 is
// read to its end, as curl may answer it with credentials; when it stays
// the last response, its block is the one handed back.
struct HttpHeaderSink {
    std::string block;
    bool atBlockStart = true;  // the next line is a status line
    bool finalResponse = false;
    bool proxyRefusal = false;  // the block in hand is a 407
    bool complete = false;      // the final response's empty line arrived
    bool overflow = false;
    // The schemes of the last 407's Proxy-Authenticate lines; reserved
    // like the block, so that appending never allocates.
    std::string challenge;
};

// The status code of a status line "HTTP/x.y nnn ...", 0 when it is none.
int HttpStatusCode(std::string_view statusLine) {
    if (!statusLine.starts_with("HTTP/")) {
        return 0;
    }
    const size_t space = statusLine.find(' ');
    if (space == std::string_view::npos || space + 4 > statusLine.size()) {
        return 0;
    }
    int code = 0;
    for (char c : statusLine.substr(space + 1, 3)) {
        if (c < '0' || c > '9') {
            return 0;
        }
        code = code * 10 + (c - '0');
    }
    return code;
}

// The scheme of a Proxy-Authenticate line (its first word), the rest
// (realm, nonce, a token) left out.
void HttpNoteChallenge(HttpHeaderSink& sink, std::string_view line) {
    constexpr std::string_view kName = "proxy-authenticate:";
    if (line.size() <= kName.size()) {
        return;
    }
    for (size_t i = 0; i < kName.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) {
            return;
        }
    }
    std::string_view value = line.substr(kName.size());
    const size_t begin = value.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return;
    }
    value = value.substr(begin);
    value = value.substr(0, std::min(value.find_first_of(" \t,"), size_t{32}));
    if (sink.challenge.size() + value.size() + 2 < sink.challenge.capacity()) {
        sink.challenge.append(sink.challenge.empty() ? "" : ", ").append(value);
    }
}

size_t HttpOnHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<HttpHeaderSink*>(user);
    const size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (sink->atBlockStart) {
        // A new response (after a 1xx or a 407): only the last one is
        // handed back.
        sink->block.clear();
        sink->atBlockStart = false;
        const int status = HttpStatusCode(line);
        sink->finalResponse = status < 100 || status >= 200;
        sink->proxyRefusal = status == 407;
        if (sink->proxyRefusal) {
            sink->challenge.clear();
        }
    }
    if (sink->block.size() + line.size() + 2 > kHttpMaxHeaderBytes) {
        sink->overflow = true;
        return 0;  // aborts the transfer
    }
    sink->block.append(line).append("\r\n");
    if (sink->proxyRefusal) {
        HttpNoteChallenge(*sink, line);
    }
    if (line.empty()) {
        if (sink->finalResponse && !sink->proxyRefusal) {
            sink->complete = true;
            return 0;  // all we need is here; do not wait for the body
        }
        sink->atBlockStart = true;
    }
    return length;
}

size_t HttpDiscardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

// A request that failed at `step`, for `text`, with the errno behind it.
HttpResponse HttpFailure(const char* step, FailureKind kind, std::string text,
                         int systemError = 0) {
    HttpResponse response;
    Failure& failure = response.failure.emplace();
    failure.kind = kind;
    failure.operation = step;
    failure.socketError = SocketErrorFromErrno(systemError);
    failure.systemError = systemError;
    failure.site = FailureSite::Here("http_client");
    failure.message = std::move(text);
    return response;
}

struct HttpPostData {
    const std::string& extraHeader;
    const std::string& body;
};

// The one place where a request is set up and run.
HttpResponse HttpPerform(HttpLibraries& lib, const std::string& url, const std::string& userAgent,
                         const HttpPostData* post, const HttpTimeouts& timeouts) {
    if (!lib.loadError().empty()) {
        return HttpFailure(kHttpStartClient, FailureKind::kSystem, lib.loadError());
    }
    if (!lib.GlobalInit()) {
        return HttpFailure(kHttpStartClient, FailureKind::kSystem, "curl_global_init failed");
    }
    // Declared before the easy handle, which uses them until it is gone.
    std::unique_ptr<CURLU, decltype(lib.url_cleanup)> parsed(nullptr, lib.url_cleanup);
    std::unique_ptr<curl_slist, decltype(lib.slist_free_all)> headers(nullptr, lib.slist_free_all);
    std::unique_ptr<CURL, decltype(lib.easy_cleanup)> curl(lib.easy_init(), lib.easy_cleanup);
    if (!curl) {
        return HttpFailure(kHttpStartClient, FailureKind::kSystem, "curl_easy_init failed");
    }

    parsed.reset(lib.url());
    if (!parsed) {
        return HttpFailure(kHttpParseAddress, FailureKind::kSystem, "curl_url failed");
    }
    char* scheme = nullptr;
    if (lib.url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        lib.url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        return HttpFailure(kHttpParseAddress, FailureKind::kSystem, "malformed URL: " + url);
    }
    const bool isHttp = std::strcmp(scheme, "http") == 0;
    lib.free_string(scheme);
    if (!isHttp) {
        return HttpFailure(kHttpParseAddress, FailureKind::kSystem, "not an http:// URL: " + url);
    }

    // Our own headers, and empty ones that keep curl from adding its own.
    auto addHeader = [&headers, &lib](const char* line) {
        curl_slist* grown = lib.slist_append(headers.get(), line);
        if (grown == nullptr) {
            return false;
        }
        headers.release();
        headers.reset(grown);
        return true;
    };
    bool ok = true;
    if (post != nullptr) {
        if (post->extraHeader.find_first_of("\r\n") != std::string::npos) {
            return HttpFailure(kHttpBuildRequest, FailureKind::kSystem,
                               "extra header is not one line");
        }
        if (!post->extraHeader.empty()) {
            ok = ok && addHeader(post->extraHeader.c_str());
        }
        ok = ok && addHeader("Content-Type:");
    } else {
        ok = ok && addHeader("Cache-Control: no-cache") && addHeader("Pragma: no-cache");
    }
    ok = ok && addHeader("Accept:") && addHeader("Expect:");
    if (!ok) {
        return HttpFailure(kHttpBuildRequest, FailureKind::kSystem, "out of memory");
    }

    HttpHeaderSink sink;
    // All the block may take, so that appending in curl's callback never
    // allocates (and never throws through C).
    sink.block.reserve(kHttpMaxHeaderBytes);
    sink.challenge.reserve(256);
    char errorBuffer[CURL_ERROR_SIZE] = "";
    CURL* h = curl.get();
    ok = lib.easy_setopt(h, CURLOPT_CURLU, parsed.get()) == CURLE_OK &&
         lib.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
         lib.easy_setopt(h, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}) == CURLE_OK &&
         lib.easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str()) == CURLE_OK &&
         lib.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
         lib.easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         lib.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(timeouts.connect.count())) == CURLE_OK &&
         lib.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count())) ==
             CURLE_OK &&
         lib.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
         lib.easy_setopt(h, CURLOPT_HEADERFUNCTION, HttpOnHeader) == CURLE_OK &&
         lib.easy_setopt(h, CURLOPT_HEADERDATA, &sink) == CURLE_OK &&
         lib.easy_setopt(h, CURLOPT_WRITEFUNCTION, HttpDiscardBody) == CURLE_OK &&
         lib.easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer) == CURLE_OK;
    if (ok && post != nullptr) {
        ok = lib.easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(post->body.size())) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_POSTFIELDS, post->body.data()) == CURLE_OK;
    }

    HttpProxy proxy = HttpProxyFor(lib, url);
    if (ok && proxy.kind == HttpProxy::kDirect) {
        ok = lib.easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
    } else if (ok && proxy.kind == HttpProxy::kUse) {
        // libproxy has applied the bypass list already.
        ok = lib.easy_setopt(h, CURLOPT_PROXY, proxy.url.c_str()) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_NOPROXY, "") == CURLE_OK;
    }
    if (ok && proxy.kind != HttpProxy::kDirect) {
        // Sign in as the desktop does. With credentials in the proxy's
        // address curl offers them in the best scheme the proxy names
        // (Basic only when it names nothing better); without, only the
        // user's Kerberos ticket, which an empty user name lets curl use.
        if (proxy.kind == HttpProxy::kUse && !HttpHasCredentials(proxy.url)) {
            // ONLY: asked first without, as a desktop does, not at every proxy.
            ok = lib.easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_ONLY) ==
                     CURLE_OK &&
                 lib.easy_setopt(h, CURLOPT_PROXYUSERPWD, ":") == CURLE_OK;
        } else {
            ok = lib.easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY) == CURLE_OK;
        }
    }
    if (!ok) {
        return HttpFailure(kHttpBuildRequest, FailureKind::kSystem, "cannot set up the request");
    }

    const CURLcode rc = lib.easy_perform(h);
    HttpProxyUse& use = proxy.use;
    // A 407 read to its end that no answer of curl's followed.
    const bool refused = sink.proxyRefusal && sink.atBlockStart && !sink.overflow;
    if (!use.proxy.empty() && (sink.complete || refused)) {
        use.status = HttpStatusCode(std::string_view(sink.block).substr(0, sink.block.find('\r')));
        if (refused) {
            use.challenge = sink.challenge;
        }
    }

    if (sink.complete || refused) {
        HttpResponse response;
        response.rawHeaders = sink.block;  // a copy of its own size
        response.proxy = std::move(use);
        return response;
    }
    HttpResponse failure;
    if (sink.overflow) {
        failure =
            HttpFailure(kHttpReadHeaders, FailureKind::kProtocol, "response header block too long");
    } else {
        long osErrno = 0;
        lib.easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
        if (osErrno == 0 && rc == CURLE_OPERATION_TIMEDOUT) {
            osErrno = ETIMEDOUT;
        }
        std::string text = errorBuffer[0] != '\0' ? errorBuffer : lib.easy_strerror(rc);
        // The peer ended the answer early, or the network or the time was
        // in the way.
        FailureKind kind =
            rc == CURLE_OPERATION_TIMEDOUT ? FailureKind::kTimeout : FailureKind::kNetwork;
        if (rc == CURLE_OK) {
            text = "no complete response header";
            kind = FailureKind::kProtocol;
        }
        failure = HttpFailure(kHttpSendRequest, kind, std::move(text), static_cast<int>(osErrno));
    }
    failure.proxy = std::move(use);
    return failure;
}

}  // namespace

HttpResponse HttpClientGet(const std::string& url, const std::string& userAgent,
                           const HttpTimeouts& timeouts, HttpLibraries& libraries) {
    return HttpPerform(libraries, url, userAgent, nullptr, timeouts);
}

HttpResponse HttpClientPost(const std::string& url, const std::string& userAgent,
                            const std::string& extraHeader, const std::string& body,
                            const HttpTimeouts& timeouts, HttpLibraries& libraries) {
    const HttpPostData post{extraHeader, body};
    return HttpPerform(libraries, url, userAgent, &post, timeouts);
}
