// Sets of HTTP client libraries that cannot serve a request: libcurl
// missing, or one that lacks a function the client calls (zlib under its
// name: not the other library's file, as libproxy 0.5 links a libcurl of
// its own and so brings curl's functions with it). Each comes with the two
// pieces its load error must carry: which library, and the dynamic
// loader's own reason. Sets without a usable libproxy serve requests (the
// proxy variables decide), with the same two pieces in their warning.
#pragma once

#include <string>
#include <vector>

#include "platform/http_client.h"

struct UnusableHttpLibraries {
    const char* name;
    HttpLibraryNames names;
    std::string library;  // "cannot load <library>: " starts the error
    std::string reason;   // part of dlerror()'s text
};

// A library every system has, which depends on neither.
inline constexpr const char* kNoHttpLibrary = "libz.so.1";

inline std::vector<UnusableHttpLibraries> UnusableHttpLibrarySets() {
    const HttpLibraryNames system;
    return {
        {"libcurl missing",
         {.curl = "libvemo-absent-curl.so.4", .proxy = system.proxy},
         "libvemo-absent-curl.so.4",
         "libvemo-absent-curl.so.4: cannot open shared object file"},
        {"libcurl without its functions",
         {.curl = kNoHttpLibrary, .proxy = system.proxy},
         kNoHttpLibrary,
         "undefined symbol: curl_global_init"},
    };
}

inline std::vector<UnusableHttpLibraries> ProxylessHttpLibrarySets() {
    const HttpLibraryNames system;
    return {
        {"libproxy missing",
         {.curl = system.curl, .proxy = "libvemo-absent-proxy.so.1"},
         "libvemo-absent-proxy.so.1",
         "libvemo-absent-proxy.so.1: cannot open shared object file"},
        {"libproxy without its functions",
         {.curl = system.curl, .proxy = kNoHttpLibrary},
         kNoHttpLibrary,
         "undefined symbol: px_proxy_factory_new"},
    };
}
