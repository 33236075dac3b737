// libzip, loaded the first time it is called: no program links it, so a run
// that opens no archive loads neither it nor the cryptography library it
// brings (the largest library of a start-up's dynamic linking).
//
// The functions archive.cpp calls are defined here under libzip's own names
// and forward to the library, which is opened (and each function looked up)
// on the first call of any of them; hidden, as in curlload.cpp. When the
// library cannot be loaded, no archive opens (zip_open fails with
// ZIP_ER_INTERNAL and every other call fails as libzip reports a failure)
// and the reason goes to standard error once.
//
// A function archive.cpp starts to call is added to kZipFunctions and given
// a forwarder below.
// Declared here without libzip's export attribute, so the forwarders stay hidden.
#define ZIP_EXTERN
#include <zip.h>

#include <type_traits>

#include "platform/libload.h"

namespace {

constexpr const char* kNoLibrary = "libzip cannot be loaded";

#define TORVANE_ZIP_FUNCTIONS(X)                                                           \
    X(zip_close) X(zip_compression_method_supported) X(zip_delete) X(zip_discard)            \
    X(zip_encryption_method_supported) X(zip_error_fini) X(zip_error_init_with_code)        \
    X(zip_error_strerror) X(zip_fclose) X(zip_file_add) X(zip_file_get_external_attributes) \
    X(zip_file_set_encryption)                                                              \
    X(zip_file_strerror) X(zip_fopen_index) X(zip_fread) X(zip_get_name)                    \
    X(zip_get_num_entries) X(zip_name_locate) X(zip_open) X(zip_set_default_password)       \
    X(zip_set_file_compression) X(zip_source_file) X(zip_source_free) X(zip_stat_index)     \
    X(zip_strerror)

TORVANE_LIBRARY(ZIPAPI, zipapi, TORVANE_ZIP_FUNCTIONS, "libzip", "libzip.so.4")

// What a call returns when the library is not there: no object, -1 (libzip's
// failure), nothing.
template <typename R> R nolibrary() {
    if constexpr (std::is_void_v<R>) return;
    else if constexpr (std::is_pointer_v<R>) return nullptr;
    else return R(-1);
}

} // namespace

// A forwarder: RET name(PARAMS) calls the library's function with ARGS.
#define TORVANE_ZIP_FORWARD(ret, name, params, args)                      \
    TORVANE_HIDDEN ret name params {                                      \
        const ZIPAPI& z = zipapi();                                       \
        if (!z.loaded) return nolibrary<ret>();                           \
        return z.name args;                                               \
    }

extern "C" {

TORVANE_ZIP_FORWARD(int, zip_close, (zip_t* za), (za))
TORVANE_ZIP_FORWARD(int, zip_delete, (zip_t* za, zip_uint64_t i), (za, i))
TORVANE_ZIP_FORWARD(void, zip_discard, (zip_t* za), (za))
TORVANE_ZIP_FORWARD(int, zip_fclose, (zip_file_t* f), (f))
TORVANE_ZIP_FORWARD(zip_int64_t, zip_file_add,
                    (zip_t* za, const char* name, zip_source_t* s, zip_flags_t flags),
                    (za, name, s, flags))
TORVANE_ZIP_FORWARD(int, zip_file_get_external_attributes,
                    (zip_t* za, zip_uint64_t i, zip_flags_t flags, zip_uint8_t* opsys,
                     zip_uint32_t* attributes),
                    (za, i, flags, opsys, attributes))
TORVANE_ZIP_FORWARD(int, zip_file_set_encryption,
                    (zip_t* za, zip_uint64_t i, zip_uint16_t method, const char* password),
                    (za, i, method, password))
TORVANE_ZIP_FORWARD(zip_file_t*, zip_fopen_index, (zip_t* za, zip_uint64_t i, zip_flags_t flags),
                    (za, i, flags))
TORVANE_ZIP_FORWARD(zip_int64_t, zip_fread, (zip_file_t* f, void* buf, zip_uint64_t n), (f, buf, n))
TORVANE_ZIP_FORWARD(const char*, zip_get_name, (zip_t* za, zip_uint64_t i, zip_flags_t flags),
                    (za, i, flags))
TORVANE_ZIP_FORWARD(zip_int64_t, zip_get_num_entries, (zip_t* za, zip_flags_t flags), (za, flags))
TORVANE_ZIP_FORWARD(zip_int64_t, zip_name_locate, (zip_t* za, const char* name, zip_flags_t flags),
                    (za, name, flags))
TORVANE_ZIP_FORWARD(int, zip_set_default_password, (zip_t* za, const char* password),
                    (za, password))
TORVANE_ZIP_FORWARD(int, zip_set_file_compression,
                    (zip_t* za, zip_uint64_t i, zip_int32_t method, zip_uint32_t level),
                    (za, i, method, level))
TORVANE_ZIP_FORWARD(zip_source_t*, zip_source_file,
                    (zip_t* za, const char* name, zip_uint64_t start, zip_int64_t len),
                    (za, name, start, len))
TORVANE_ZIP_FORWARD(void, zip_source_free, (zip_source_t* s), (s))
TORVANE_ZIP_FORWARD(int, zip_stat_index,
                    (zip_t* za, zip_uint64_t i, zip_flags_t flags, zip_stat_t* st), (za, i, flags, st))

// Without the library no method is supported.
TORVANE_HIDDEN int zip_compression_method_supported(zip_int32_t method, int compress) {
    const ZIPAPI& z = zipapi();
    return z.loaded ? z.zip_compression_method_supported(method, compress) : 0;
}
TORVANE_HIDDEN int zip_encryption_method_supported(zip_uint16_t method, int encode) {
    const ZIPAPI& z = zipapi();
    return z.loaded ? z.zip_encryption_method_supported(method, encode) : 0;
}

TORVANE_HIDDEN zip_t* zip_open(const char* path, int flags, int* error) {
    const ZIPAPI& z = zipapi();
    if (z.loaded) return z.zip_open(path, flags, error);
    if (error) *error = ZIP_ER_INTERNAL;
    return nullptr;
}

// An error made without the library is filled in by hand (the structure is
// libzip's public one) and its text says why.
TORVANE_HIDDEN void zip_error_init_with_code(zip_error_t* error, int code) {
    const ZIPAPI& z = zipapi();
    if (z.loaded) return z.zip_error_init_with_code(error, code);
    error->zip_err = code;
    error->sys_err = 0;
    error->str = nullptr;
}
TORVANE_HIDDEN void zip_error_fini(zip_error_t* error) {
    const ZIPAPI& z = zipapi();
    if (z.loaded) z.zip_error_fini(error);
}
TORVANE_HIDDEN const char* zip_error_strerror(zip_error_t* error) {
    const ZIPAPI& z = zipapi();
    return z.loaded ? z.zip_error_strerror(error) : kNoLibrary;
}
TORVANE_HIDDEN const char* zip_file_strerror(zip_file_t* f) {
    const ZIPAPI& z = zipapi();
    return z.loaded ? z.zip_file_strerror(f) : kNoLibrary;
}
TORVANE_HIDDEN const char* zip_strerror(zip_t* za) {
    const ZIPAPI& z = zipapi();
    return z.loaded ? z.zip_strerror(za) : kNoLibrary;
}

} // extern "C"
