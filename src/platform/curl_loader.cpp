// libcurl's entry points, forwarded to the library opened on the first request: it pulls in
// some thirty shared libraries, and most runs never send a request.
#ifndef _WIN32  // Windows links libcurl statically
#include <curl/curl.h>

#include <cstdarg>

#include "platform/library_loader.hpp"

namespace {

constexpr zelk::platform::SharedLibrary kCurlLibrary{"the HTTP library", "libcurl.so.4"};

// The variadic option setters take exactly one argument after the option: a long, a pointer,
// a curl_off_t or a function pointer. All of them travel as one 64-bit integer-class value on
// the platforms we build for, so it is read as an intptr-sized value and passed on unchanged.
static_assert(sizeof(void*) == 8 && sizeof(long) == 8 && sizeof(curl_off_t) == 8,
              "option forwarding assumes 64-bit integer-class arguments");

}  // namespace

#define ZELK_CURL(ret, name, params, args) ZELK_FORWARD(kCurlLibrary, ret, name, params, args)

ZELK_CURL(CURLcode, curl_global_init, (long flags), (flags))
ZELK_CURL(CURL*, curl_easy_init, (void), ())
ZELK_CURL(void, curl_easy_cleanup, (CURL * h), (h))
ZELK_CURL(void, curl_easy_reset, (CURL * h), (h))
ZELK_CURL(CURLcode, curl_easy_perform, (CURL * h), (h))
ZELK_CURL(const char*, curl_easy_strerror, (CURLcode code), (code))
ZELK_CURL(CURLM*, curl_multi_init, (void), ())
ZELK_CURL(CURLMcode, curl_multi_cleanup, (CURLM * m), (m))
ZELK_CURL(CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* h), (m, h))
ZELK_CURL(CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* h), (m, h))
ZELK_CURL(CURLMcode, curl_multi_perform, (CURLM * m, int* running), (m, running))
ZELK_CURL(CURLMcode, curl_multi_poll,
          (CURLM * m, struct curl_waitfd extra[], unsigned int n, int timeout_ms, int* ret),
          (m, extra, n, timeout_ms, ret))
ZELK_CURL(CURLMcode, curl_multi_wakeup, (CURLM * m), (m))
ZELK_CURL(CURLMsg*, curl_multi_info_read, (CURLM * m, int* left), (m, left))
ZELK_CURL(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* s), (list, s))
ZELK_CURL(void, curl_slist_free_all, (struct curl_slist * list), (list))

extern "C" CURLcode curl_easy_setopt(CURL* h, CURLoption opt, ...) {
    static const auto real = reinterpret_cast<decltype(&::curl_easy_setopt)>(
        zelk::platform::librarySymbol(kCurlLibrary, "curl_easy_setopt"));
    va_list ap;
    va_start(ap, opt);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return real(h, opt, arg);
}

extern "C" CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
    static const auto real = reinterpret_cast<decltype(&::curl_easy_getinfo)>(
        zelk::platform::librarySymbol(kCurlLibrary, "curl_easy_getinfo"));
    va_list ap;
    va_start(ap, info);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return real(h, info, arg);
}
#endif
