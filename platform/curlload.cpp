// libcurl, loaded the first time it is called: no program links it, so a
// console program, a script run or a start-up that never goes online loads
// none of its libraries (about 25 of them, the largest part of a start-up's
// dynamic linking).
//
// The functions net.cpp calls are defined here under libcurl's own names and
// forward to the library, which is opened (and each function looked up) on
// the first call of any of them. They are hidden, so a program that exports
// its symbols for the window module never offers them to libcurl itself.
// When the library cannot be loaded, every call fails as libcurl reports a
// failure (a null handle, CURLE_FAILED_INIT) and the reason goes to standard
// error once.
//
// A function net.cpp starts to call is added to kCurlFunctions and given a
// forwarder below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/libload.h"

namespace {

// The names libcurl goes by, most likely first (the OpenSSL build, then the
// GnuTLS one Debian ships beside it).
#define TORVANE_CURL_FUNCTIONS(X)                                                        \
    X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_reset)         \
    X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo) X(curl_easy_escape)     \
    X(curl_easy_strerror) X(curl_easy_pause) X(curl_free) X(curl_slist_append)            \
    X(curl_slist_free_all) X(curl_multi_init) X(curl_multi_cleanup)                       \
    X(curl_multi_add_handle) X(curl_multi_remove_handle) X(curl_multi_perform)            \
    X(curl_multi_poll) X(curl_multi_info_read)

TORVANE_LIBRARY(CURLAPI, curlapi, TORVANE_CURL_FUNCTIONS, "libcurl", "libcurl.so.4", "libcurl-gnutls.so.4")

} // namespace

namespace platform {

bool netLibraryLoaded() { return curlapi().loaded; }

} // namespace platform

extern "C" {

TORVANE_HIDDEN CURLcode curl_global_init(long flags) {
    const CURLAPI& c = curlapi();
    return c.loaded ? c.curl_global_init(flags) : CURLE_FAILED_INIT;
}

TORVANE_HIDDEN CURL* curl_easy_init(void) {
    const CURLAPI& c = curlapi();
    return c.loaded ? c.curl_easy_init() : nullptr;
}

TORVANE_HIDDEN void curl_easy_cleanup(CURL* handle) {
    if (handle) curlapi().curl_easy_cleanup(handle);
}

TORVANE_HIDDEN void curl_easy_reset(CURL* handle) {
    if (handle) curlapi().curl_easy_reset(handle);
}

// The option's number tells the type of its one argument, as in libcurl.
TORVANE_HIDDEN CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const CURLAPI& c = curlapi();
    if (!c.loaded || !handle) return CURLE_FAILED_INIT;
    va_list arg;
    va_start(arg, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) rc = c.curl_easy_setopt(handle, option, va_arg(arg, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT) rc = c.curl_easy_setopt(handle, option, va_arg(arg, void*));
    else if (option < CURLOPTTYPE_OFF_T) rc = c.curl_easy_setopt(handle, option, va_arg(arg, void (*)()));
    else if (option < CURLOPTTYPE_BLOB) rc = c.curl_easy_setopt(handle, option, va_arg(arg, curl_off_t));
    else rc = c.curl_easy_setopt(handle, option, va_arg(arg, void*));
    va_end(arg);
    return rc;
}

TORVANE_HIDDEN CURLcode curl_easy_perform(CURL* handle) {
    const CURLAPI& c = curlapi();
    return c.loaded && handle ? c.curl_easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every kind of information is returned through a pointer.
TORVANE_HIDDEN CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const CURLAPI& c = curlapi();
    if (!c.loaded || !handle) return CURLE_FAILED_INIT;
    va_list arg;
    va_start(arg, info);
    const CURLcode rc = c.curl_easy_getinfo(handle, info, va_arg(arg, void*));
    va_end(arg);
    return rc;
}

TORVANE_HIDDEN char* curl_easy_escape(CURL* handle, const char* string, int length) {
    const CURLAPI& c = curlapi();
    return c.loaded ? c.curl_easy_escape(handle, string, length) : nullptr;
}

TORVANE_HIDDEN const char* curl_easy_strerror(CURLcode code) {
    const CURLAPI& c = curlapi();
    return c.loaded ? c.curl_easy_strerror(code) : "libcurl cannot be loaded";
}

TORVANE_HIDDEN CURLcode curl_easy_pause(CURL* handle, int bitmask) {
    const CURLAPI& c = curlapi();
    return c.loaded && handle ? c.curl_easy_pause(handle, bitmask) : CURLE_FAILED_INIT;
}

TORVANE_HIDDEN CURLM* curl_multi_init(void) {
    const CURLAPI& c = curlapi();
    return c.loaded ? c.curl_multi_init() : nullptr;
}

TORVANE_HIDDEN CURLMcode curl_multi_cleanup(CURLM* multi) {
    return multi ? curlapi().curl_multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

TORVANE_HIDDEN CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return multi ? curlapi().curl_multi_add_handle(multi, handle) : CURLM_BAD_HANDLE;
}

TORVANE_HIDDEN CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return multi ? curlapi().curl_multi_remove_handle(multi, handle) : CURLM_BAD_HANDLE;
}

TORVANE_HIDDEN CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return multi ? curlapi().curl_multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

TORVANE_HIDDEN CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count,
                                         int timeout, int* numfds) {
    return multi ? curlapi().curl_multi_poll(multi, extra, count, timeout, numfds)
                 : CURLM_BAD_HANDLE;
}

TORVANE_HIDDEN CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    return multi ? curlapi().curl_multi_info_read(multi, left) : nullptr;
}

TORVANE_HIDDEN void curl_free(void* p) {
    if (p) curlapi().curl_free(p);
}

TORVANE_HIDDEN curl_slist* curl_slist_append(curl_slist* list, const char* string) {
    const CURLAPI& c = curlapi();
    return c.loaded ? c.curl_slist_append(list, string) : nullptr;
}

TORVANE_HIDDEN void curl_slist_free_all(curl_slist* list) {
    if (list) curlapi().curl_slist_free_all(list);
}

} // extern "C"
