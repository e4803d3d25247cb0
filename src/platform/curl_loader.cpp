// libcurl is loaded on the first request rather than at program start: it pulls in some thirty
// shared libraries, and most runs (help, completion, local checks) never send a request. These
// definitions stand in for libcurl's entry points and forward to the library once loaded.
#ifndef _WIN32  // Windows links libcurl statically
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

void* library() {
    static void* handle = [] {
        void* h = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!h) h = ::dlopen("libcurl.so", RTLD_NOW | RTLD_LOCAL);
        return h;
    }();
    if (!handle) throw std::runtime_error("the HTTP library libcurl.so.4 could not be loaded");
    return handle;
}

template <class F>
F resolve(const char* name) {
    void* sym = ::dlsym(library(), name);
    if (!sym) throw std::runtime_error(std::string("libcurl lacks ") + name);
    return reinterpret_cast<F>(sym);
}

#define ZELK_CURL_FN(name) \
    static const auto real = resolve<decltype(&::name)>(#name)

// The variadic option setters take exactly one argument after the option: a long, a pointer,
// a curl_off_t or a function pointer. All of them travel as one 64-bit integer-class value on
// the platforms we build for, so it is read as an intptr-sized value and passed on unchanged.
static_assert(sizeof(void*) == 8 && sizeof(long) == 8 && sizeof(curl_off_t) == 8,
              "option forwarding assumes 64-bit integer-class arguments");

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    ZELK_CURL_FN(curl_global_init);
    return real(flags);
}

CURL* curl_easy_init(void) {
    ZELK_CURL_FN(curl_easy_init);
    return real();
}

void curl_easy_cleanup(CURL* h) {
    ZELK_CURL_FN(curl_easy_cleanup);
    real(h);
}

void curl_easy_reset(CURL* h) {
    ZELK_CURL_FN(curl_easy_reset);
    real(h);
}

CURLcode curl_easy_setopt(CURL* h, CURLoption opt, ...) {
    using Fn = CURLcode (*)(CURL*, CURLoption, ...);
    static const auto real = resolve<Fn>("curl_easy_setopt");
    va_list ap;
    va_start(ap, opt);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return real(h, opt, arg);
}

CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
    using Fn = CURLcode (*)(CURL*, CURLINFO, ...);
    static const auto real = resolve<Fn>("curl_easy_getinfo");
    va_list ap;
    va_start(ap, info);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return real(h, info, arg);
}

CURLcode curl_easy_perform(CURL* h) {
    ZELK_CURL_FN(curl_easy_perform);
    return real(h);
}

const char* curl_easy_strerror(CURLcode code) {
    ZELK_CURL_FN(curl_easy_strerror);
    return real(code);
}

CURLM* curl_multi_init(void) {
    ZELK_CURL_FN(curl_multi_init);
    return real();
}

CURLMcode curl_multi_cleanup(CURLM* m) {
    ZELK_CURL_FN(curl_multi_cleanup);
    return real(m);
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) {
    ZELK_CURL_FN(curl_multi_add_handle);
    return real(m, h);
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
    ZELK_CURL_FN(curl_multi_remove_handle);
    return real(m, h);
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
    ZELK_CURL_FN(curl_multi_perform);
    return real(m, running);
}

CURLMcode curl_multi_poll(CURLM* m, struct curl_waitfd extra[], unsigned int n, int timeout_ms, int* ret) {
    ZELK_CURL_FN(curl_multi_poll);
    return real(m, extra, n, timeout_ms, ret);
}

CURLMcode curl_multi_wakeup(CURLM* m) {
    ZELK_CURL_FN(curl_multi_wakeup);
    return real(m);
}

CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
    ZELK_CURL_FN(curl_multi_info_read);
    return real(m, left);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* s) {
    ZELK_CURL_FN(curl_slist_append);
    return real(list, s);
}

void curl_slist_free_all(struct curl_slist* list) {
    ZELK_CURL_FN(curl_slist_free_all);
    real(list);
}

}  // extern "C"
#endif
